#include "app/cli/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include "util/wide_text_win.h"

namespace molvex::cli {

// The wide command line is the one that holds every character; argv is only the
// fallback when it cannot be split.
std::vector<std::string> SystemArguments(int argc, char* argv[])
{
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr || count != argc) {
        if (wide != nullptr) {
            LocalFree(wide);
        }
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        texts.push_back(util::Utf8FromWide(wide[i]));
    }
    LocalFree(wide);
    return texts;
}

} // namespace molvex::cli
