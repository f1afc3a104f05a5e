#pragma once
// The TEC readings and control modes as the instrument names them, and the number
// texts exchanged with it, which stay in the C locale whatever the process's locale.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace molvex {

// In the order the worker polls them (not the order of their selection bits).
enum class Reading : std::uint8_t { Ite, R, T, V };

struct ReadingInfo {
    Reading reading;
    const char* name;           // the instrument's mnemonic
    std::uint16_t selectionBit; // in the link's reading selection
    const char* query;          // without channel or line end
    bool takesChannel;          // the channel is added when it is 1 or more
    std::int32_t decimalsKind;  // what GetDecimals calls it
};

inline constexpr std::array<ReadingInfo, 4> kReadings{{
    {Reading::Ite, "ITE", 1, ":TEC:ITE?", false, 3},
    {Reading::R, "R", 8, ":TEC:R?", true, 2},
    {Reading::T, "T", 4, ":TEC:T?", true, 1},
    {Reading::V, "V", 2, ":TEC:V?", false, 4},
}};

inline constexpr std::uint16_t kAllReadings = 0xFFFF;

const ReadingInfo& InfoOf(Reading reading);

// The reading's query with its line end, e.g. ":TEC:R? 2\r\n" for channel 2.
std::string ReadingQuery(const ReadingInfo& info, std::int32_t channel);

struct ModeInfo {
    std::int32_t value; // as the link keeps it; 0 is no mode
    const char* name;
    const char* command;        // switches the instrument to the mode
    const char* setPointHeader; // followed by the value and "\r\n"
    int setPointDecimals;
    const char* setPointQuery;
};

inline constexpr std::array<ModeInfo, 3> kModes{{
    {1, "T", ":TEC:MODE:T\r\n", ":TEC:T ", 5, ":TEC:SET:T?\r\n"},
    {2, "R", ":TEC:MODE:R\r\n", ":TEC:R ", 5, ":TEC:SET:R?\r\n"},
    {3, "ITE", ":TEC:MODE:ITE\r\n", ":TEC:I ", 3, ":TEC:SET:ITE?\r\n"},
}};

// nullptr for 0 and every value that names no mode.
const ModeInfo* FindMode(std::int32_t value);

// The set-point command for `value`, e.g. ":TEC:T 25.10000\r\n".
std::string SetPointCommand(const ModeInfo& mode, double value);

// `value` with `decimals` digits after a "." (never a locale's comma).
std::string FixedText(double value, int decimals);

// The instrument's number text as a double, as the C library's strtod reads it in the C
// locale: leading white space skipped, the longest number at the front taken (an overflow
// gives an infinity; hexadecimal forms as the platform's library reads them: glibc takes
// them, the Windows runtime stops at the "x"); empty or non-numeric text gives 0.
double NumberFromText(std::string_view text);

// A reading as the unit gave it: the whole answer (blanks around it aside) one decimal
// number, "." as the decimal point, finite as a 32-bit float. nullopt when the unit did
// not give one: no answer, or text such as "--", "25.1abc", "1,5", "0x1A" or "1e999".
// The worker stores 0 for those all the same; this tells a measurement from a stand-in.
std::optional<double> ReadingFromText(std::string_view text);

} // namespace molvex
