#pragma once
// The cases of the number texts and fields whose answers are the same in the Qt kit and
// the Windows one; both test programs walk these tables.

#include <cmath>
#include <limits>

namespace molvex::dialogkit::cases {

struct NumberTextCase {
    const char* text;
    bool number;
};

// One number as the "%f%15s" scan reads it, blanks around it allowed, nothing after it.
inline constexpr NumberTextCase kNumberTexts[] = {
    {"12.5", true},   {"-3", true},    {"1e3", true},      {"  12.5  ", true}, {"+.5", true},  {"inf", true},
    {"-inf", true},   {"nan", true},   {"infinity", true}, {"1e999", true},    {"INF", true},  {"", false},
    {"   ", false},   {"abc", false},  {"12.5abc", false}, {"12,5", false},    {"1 2", false}, {"-", false},
    {"inf x", false}, {"nan1", false}, {".", false},       {"e5", false},
};

struct ReadNumberCase {
    const char* text;
    double value;
};

// What the number test takes, CTextToDouble reads as that number. NaN stands for NaN.
inline constexpr ReadNumberCase kReadNumbers[] = {
    {"12.5", 12.5},
    {" -3 ", -3.0},
    {"inf", std::numeric_limits<double>::infinity()},
    {"-infinity", -std::numeric_limits<double>::infinity()},
    {"1e999", std::numeric_limits<double>::infinity()},
    {"nan", std::numeric_limits<double>::quiet_NaN()},
    {"abc", 0.0},
};

inline bool SameNumber(double a, double b)
{
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

struct FormatCase {
    double value;
    int decimals;
    bool trim;
    const char* text;
};

// In the C locale.
inline constexpr FormatCase kFormats[] = {
    {2.5, 6, true, "2.5"},
    {100, 6, true, "100"},
    {0, 6, true, "0"},
    {-0.0000001, 6, true, "-0"},
    {2.5, 6, false, "2.500000"},
    {100, 0, true, "100"},
    {1.0 / 3.0, 6, true, "0.333333"},
    {0.5, 6, true, "0.5"},
    {2.25, 6, true, "2.25"},
    {1e20, 2, true, "100000000000000000000"},
};

struct TextToDoubleCase {
    const char* text;
    double value;
};

// In the C locale.
inline constexpr TextToDoubleCase kTextToDoubles[] = {
    {"1,5", 1.5}, {"1.5", 1.5}, {"1,234.5", 1.234}, {"", 0.0}, {"abc", 0.0}, {"-2,25e1", -22.5},
};

struct DoubleFieldCase {
    const char* text;
    double lower;
    double upper;
    bool accepted;
    const char* message; // what the person is shown; nullptr for nothing
};

// ValidateDoubleField with the name "Set point" and no previous text. A field shown a
// message has the focus with its text selected.
inline constexpr DoubleFieldCase kDoubleFields[] = {
    {"100", 0.0, 100.0, true, nullptr},
    {" 7 ", 0.0, 100.0, true, nullptr},
    {"100.5", 0.0, 100.0, false, "'Set point' must be between 0 and 100."},
    {"3", 0.5, 2.25, false, "'Set point' must be between 0.5 and 2.25."},
    {"1", 1.0 / 3.0, 0.5, false, "'Set point' must be between 0.333333 and 0.5."},
    {"1", 2.0, 1.0, false, "'Set point' must be between 2 and 1."}, // reversed bounds take nothing
    {"-12345.5", 0.0, 0.0, true, nullptr},                          // equal bounds: no range
    {"inf", 0.0, 100.0, false, "'Set point' must be between 0 and 100."},
    {"-inf", 0.0, 100.0, false, "'Set point' must be between 0 and 100."},
    {"nan", 0.0, 100.0, false, "'Set point' must be between 0 and 100."},
    {"1e999", 0.0, 100.0, false, "'Set point' must be between 0 and 100."},
    {"12.5abc", 0.0, 100.0, false, "The 'Set point' value is not a valid number."},
    {"12,5", 0.0, 100.0, false, "The 'Set point' value is not a valid number."},
    {"", 1.0, 100.0, true, nullptr}, // an empty field is 0, without a message
};

} // namespace molvex::dialogkit::cases
