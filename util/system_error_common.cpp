#include "util/system_error.h"

namespace molvex::util {

std::string SystemErrorText(const std::string& what, long long code)
{
    return what + ": " + SystemErrorText(code);
}

} // namespace molvex::util
