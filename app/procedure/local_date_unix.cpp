/*
 * Formats the present local time with a C locale object made for the one call, leaving the
 * process's own locale unchanged.
 */
#include "app/procedure/local_date.h"

#include <ctime>
#include <locale.h>

namespace molvex {

std::string LocalDateText(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
        return {};
    }
    // Month names in English whatever the user's locale.
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (c == static_cast<locale_t>(nullptr)) {
        return {};
    }
    // A text that does not fit with its terminator makes strftime_l return 0, hence an empty
    // result.
    char buffer[128];
    const std::size_t n = strftime_l(buffer, sizeof buffer, format, &local, c);
    freelocale(c);
    return std::string(buffer, n);
}

} // namespace molvex
