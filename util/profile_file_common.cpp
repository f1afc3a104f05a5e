#include "util/profile_file.h"

#include "util/small_file.h"

namespace molvex::util {

bool ReadProfileFile(const std::string& path, std::string& text, std::string* error)
{
    text.clear();
    FileReadRules rules;
    rules.limit = kMaxProfileFileBytes;
    rules.kind = "settings file";
    rules.cannotOpen = "cannot read";
    rules.absentIsEmpty = true;
    std::optional<std::string> read = ReadRegularFile(path, rules, error);
    if (!read) {
        return false;
    }
    text = std::move(*read);
    return true;
}

} // namespace molvex::util
