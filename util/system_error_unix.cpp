#include "util/system_error.h"

#include <system_error>

namespace molvex::util {

std::string SystemErrorText(long long code)
{
    // strerror's words, taken without its static buffer.
    return std::generic_category().message(static_cast<int>(code));
}

} // namespace molvex::util
