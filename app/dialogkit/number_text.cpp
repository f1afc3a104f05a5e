#include "app/dialogkit/number_text.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "app/dialogkit/c_locale.h"

namespace molvex::dialogkit {

bool IsNumberText(const std::string& text)
{
    const ScopedCLocale c;
    double value = 0.0;
    char word[16];
    return std::sscanf(text.c_str(), "%lf%15s", &value, word) == 1;
}

std::optional<std::int32_t> ParseIntegerText(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos) {
        return std::nullopt;
    }
    std::size_t digits = first;
    if (text[digits] == '+' || text[digits] == '-') {
        ++digits;
    }
    const std::size_t end = text.find_first_not_of("0123456789", digits);
    const std::size_t digitsEnd = end == std::string::npos ? text.size() : end;
    if (digitsEnd == digits || text.find_first_not_of(" \t\r\n\f\v", digitsEnd) != std::string::npos) {
        return std::nullopt;
    }
    errno = 0;
    const long long value = StrtollC(text.c_str() + first, nullptr, 10);
    if (errno == ERANGE || value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

double CTextToDouble(const std::string& text)
{
    return StrtodC(text.c_str(), nullptr);
}

std::string FormatNumber(double value, std::int32_t decimals, bool trim)
{
    const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    if (length <= 0) {
        return {};
    }
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    text.resize(static_cast<std::size_t>(length));
    if (decimals > 0 && trim) {
        // 2.5 with 6 decimals goes from "2.500000" to "2.5", and 3.0 ends as "3." before the point
        // goes too. Without the decimals check above, "100" would shrink to "1".
        while (text.size() > 1 && text.back() == '0') {
            text.pop_back();
        }
        const char point = *std::localeconv()->decimal_point;
        if (text.size() > 1 && (text.back() == point || text.back() == '.')) {
            text.pop_back();
        }
    }
    return text;
}

std::string FormatTrimmed(double value, std::int32_t decimals)
{
    return FormatNumber(value, decimals, true);
}

double TextToDouble(const std::string& text)
{
    const char point = *std::localeconv()->decimal_point;
    std::string copy = text;
    if (point != ',') {
        std::replace(copy.begin(), copy.end(), ',', point);
    }
    if (point != '.') {
        std::replace(copy.begin(), copy.end(), '.', point);
    }
    return std::strtod(copy.c_str(), nullptr);
}

} // namespace molvex::dialogkit
