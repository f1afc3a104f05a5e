#include "app/procedure/local_date.h"

#include <clocale>
#include <ctime>
#include <locale.h>

namespace molvex {

std::string LocalDateText(const char* format)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_s(&local, &now) != 0) {
        return {};
    }
    // Month names in English whatever the user's locale: the C locale for this thread
    // alone, for the one call (the C runtime of MinGW has no strftime with a locale).
    const int previousMode = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
    const char* current = std::setlocale(LC_TIME, nullptr);
    const std::string previous = current != nullptr ? current : "C";
    std::setlocale(LC_TIME, "C");
    char buffer[128];
    // The format is the caller's constant, as strftime_l takes it on Linux.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const std::size_t n = std::strftime(buffer, sizeof buffer, format, &local);
#pragma GCC diagnostic pop
    std::setlocale(LC_TIME, previous.c_str());
    _configthreadlocale(previousMode);
    return std::string(buffer, n);
}

} // namespace molvex
