#pragma once
// Numbers as texts in dialog fields.

#include <cstdint>
#include <optional>
#include <string>

namespace molvex::dialogkit {

// True when the text is one number as the C library's "%f%15s" scan reads it, with '.'
// as the decimal point, blanks allowed around it and nothing else: "12.5", " -3 ", "1e3",
// and also "inf", "nan" and "1e999" (infinite), which a range check then refuses.
bool IsNumberText(const std::string& text);

// A whole number that fits 32 bits, blanks allowed around it: " -42 ". No fraction,
// no exponent.
std::optional<std::int32_t> ParseIntegerText(const std::string& text);

// The text's leading number read with '.' as the decimal point; 0 when there is none.
double CTextToDouble(const std::string& text);

// "%.*f" in the user's locale; with `trim` and decimals > 0, trailing zeros and then a
// trailing decimal point go: FormatNumber(2.5, 6, true) -> "2.5".
std::string FormatNumber(double value, std::int32_t decimals, bool trim);
std::string FormatTrimmed(double value, std::int32_t decimals);

// Both ',' and '.' taken as the user's decimal point: "1,5" and "1.5" -> 1.5 in any
// locale; "1,234.5" -> 1.234, since the conversion stops at the second point.
double TextToDouble(const std::string& text);

} // namespace molvex::dialogkit
