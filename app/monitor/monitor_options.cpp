/*
 * Turns the command line into a MonitorOptions or one error text, and words the usage and help.
 * ParseMonitorCommandLine walks the options one at a time and hands each value to TakeOption,
 * which checks it alone; ChooseAction then judges what depends on several options, such as a set
 * point against its mode. The first mistake ends the parse. The table in Options() feeds the walk,
 * the error texts and the help lines alike.
 */
#include "app/monitor/monitor_options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <span>

#include "app/cli/option_words.h"
#include "app/monitor_shared/set_point_rules.h"
#include "serial/port_namespace.h"
#include "util/option_table.h"

namespace molvex::monitor {
namespace {

// Starts at 256, above any character code, so these values cannot collide with 'p', 'h' or 'V'
// when the walk returns one of them.
enum LongOnly : int { kTrace = 256, kPeriod, kReadingsOption, kChannel, kWindow, kCount, kMode, kSetPoint, kCsv };

// Declared ahead because Options() builds its help text from it, while the definition stands
// further down.
std::string ModeSetPointLines();

// Built once: the --setpoint line lists each mode's range.
std::span<const util::OptionRow> Options()
{
    static const std::string setPointHelp = "set the mode's set point first and check the unit reports it;\n"
                                            "within the mode's range, and no more decimals than it sends:\n" +
                                            ModeSetPointLines();
    // Two values for one setting is a mistake, not a choice to make silently.
    static const std::array<util::OptionRow, 12> rows{{
        {'p', "port", 'p', "PORT", "port number 1..255, or COM1..COM255", true},
        {kPeriod, "period", '\0', "MS",
         "polling period in milliseconds (default 1000; 0: back to back);\na line for every poll", true},
        {kReadingsOption, "readings", '\0', "LIST", "comma list of ite, r, t, v (default all four)", true},
        {kChannel, "channel", '\0', "N", "channel of the R and T readings, 1 or more (default none)", true},
        {kWindow, "window", '\0', "N", "samples kept for the statistics (default 10)", true},
        {kCount, "count", '\0', "K", "stop after K lines (default: run until Ctrl+C)", true},
        {kMode, "mode", '\0', "M", "set the control mode first: T, R or ITE", true},
        {kSetPoint, "setpoint", '\0', "VALUE", setPointHelp, true},
        {kCsv, "csv", '\0', {}, "CSV lines on standard output; the statistics go to standard error", true},
        {kTrace, "trace", '\0', {}, "show every text sent and every line received on standard error", true},
        {'h', "help", 'h', {}, "show this help and exit"},
        {'V', "version", 'V', {}, "show the version and exit"},
    }};
    // The span refers to the static array, so it stays valid after the return and every caller
    // sees the same rows.
    return rows;
}

constexpr util::OptionHelpLayout kHelpLayout{.column = 23, .minGap = 1};

// Caps the channel so that its cast to 32 bits in TakeOption loses nothing; the period and window
// limits lie below it too.
constexpr long long kMaxInt = std::numeric_limits<std::int32_t>::max();
// A day: anything longer is a typing slip rather than a sampling period.
constexpr long long kMaxPeriodMs = 86'400'000;
// Far beyond any screenful, and a window's storage stays small.
constexpr long long kMaxWindow = 1'000'000;

// Changes A to Z only, whatever the locale. Both sides of a name comparison go through it, so
// "ITE", "Ite" and "ite" match alike.
std::string Lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// "ite,t" -> ITE, T in poll order; empty with an error for anything else.
std::optional<std::vector<Reading>> ParseReadings(std::string_view list, std::string* error)
{
    // One flag per row of kReadings. Marking positions instead of collecting names gives table
    // order whatever was typed: "t,ite" yields ITE, then T.
    std::vector<bool> chosen(kReadings.size(), false);
    while (true) {
        // Without a comma this is npos, and substr then takes all that is left, so the last name
        // needs no special case. After "ite," the rest is empty, and the empty name is refused
        // like an unknown one.
        const std::size_t comma = list.find(',');
        const std::string name = Lower(list.substr(0, comma));
        const auto it = std::find_if(kReadings.begin(), kReadings.end(),
                                     [&](const ReadingInfo& info) { return Lower(info.name) == name; });
        if (it == kReadings.end()) {
            *error = "bad reading '" + name + "' in --readings: give a comma list of ite, r, t, v";
            return std::nullopt;
        }
        const auto index = static_cast<std::size_t>(it - kReadings.begin());
        if (chosen[index]) {
            *error = "reading '" + name + "' given twice in --readings";
            return std::nullopt;
        }
        chosen[index] = true;
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
    }
    std::vector<Reading> readings;
    for (std::size_t i = 0; i < kReadings.size(); ++i) {
        if (chosen[i]) {
            readings.push_back(kReadings[i].reading);
        }
    }
    return readings;
}

// The limits of an option that takes a whole number, and the words that follow "give" when its
// value is refused.
struct NumberOption {
    int code;
    long long min;
    long long max;
    const char* expected;
};

// A code listed here takes the number branch of TakeOption and never reaches the second switch. A
// new row also needs its own case in the first switch, whose default stores into the count.
constexpr std::array<NumberOption, 4> kNumberOptions{{
    {kPeriod, 0, kMaxPeriodMs, "milliseconds from 0 to 86400000"},
    {kChannel, 1, kMaxInt, "a channel number of 1 or more"},
    {kWindow, 1, kMaxWindow, "a sample count from 1 to 1000000"},
    {kCount, 1, kMaxInt, "a line count of 1 or more"},
}};

// "T: -40 to 150, 5 decimals at most" and the same for each mode, a line each
std::string ModeSetPointLines()
{
    std::string text;
    for (const ModeInfo& mode : kModes) {
        // Appended piece by piece: GCC 12 at -O3 takes "" + a temporary for an overlapping copy.
        if (!text.empty()) {
            // The line break goes before every mode but the first, so the text has none at its
            // end.
            text += '\n';
        }
        text += mode.name;
        text +=
            ": " + RangeText(RangeOf(mode.value)) + ", " + std::to_string(mode.setPointDecimals) + " decimals at most";
    }
    return text;
}

} // namespace

std::uint16_t MonitorOptions::Selection() const
{
    // Stays 0 when no readings are chosen. A parse that succeeds always fills the list, by default
    // with all of them.
    std::uint16_t bits = 0;
    for (const Reading r : readings) {
        bits = static_cast<std::uint16_t>(bits | InfoOf(r).selectionBit);
    }
    return bits;
}

namespace {

// Takes one option's value into `o`; the error text when it is refused. A set point is
// checked against its mode once the whole line is read.
std::optional<std::string> TakeOption(int c, const char* value, MonitorOptions& o,
                                      std::optional<SetPointEntry>& setPoint)
{
    const auto number =
        std::find_if(kNumberOptions.begin(), kNumberOptions.end(), [c](const NumberOption& n) { return n.code == c; });
    if (number != kNumberOptions.end()) {
        const auto whole = cli::ParseWholeNumber(value, number->min, number->max);
        if (!whole) {
            // The lookup result is used without a null check: each code in kNumberOptions must
            // also have a row in Options().
            return "bad --" + std::string(util::FindOption(Options(), c)->name) + " '" + value + "': give " +
                   number->expected;
        }
        switch (c) {
        case kPeriod:
            o.periodMs = static_cast<std::int32_t>(*whole);
            break;
        case kChannel:
            o.channel = static_cast<std::int32_t>(*whole);
            break;
        case kWindow:
            o.window = static_cast<std::int32_t>(*whole);
            break;
        // Only kCount is left here. Its field is a long long, so it needs no cast.
        default:
            o.count = *whole;
            break;
        }
        return std::nullopt;
    }
    switch (c) {
    case 'p':
        return cli::TakePortOption(value, o.port);
    case kReadingsOption: {
        std::string error;
        auto readings = ParseReadings(value, &error);
        if (!readings) {
            return error;
        }
        // Never empty at this point, since a list without a valid name was refused. The parser
        // relies on that to tell "not given" from "given".
        o.readings = std::move(*readings);
        break;
    }
    case kMode: {
        const std::string name = Lower(value);
        const auto mode =
            std::find_if(kModes.begin(), kModes.end(), [&](const ModeInfo& m) { return Lower(m.name) == name; });
        if (mode == kModes.end()) {
            return std::string("bad --mode '") + value + "': give T, R or ITE";
        }
        o.mode = mode->value;
        break;
    }
    case kSetPoint: {
        std::string why;
        // The entry keeps the double and the typed decimals for the later check against the mode;
        // the options carry only the float.
        setPoint = SetPointFromText(value, &why);
        if (!setPoint) {
            return std::string("bad --setpoint '") + value + "': " + why;
        }
        // SetPointFromText has refused anything beyond the float range, so the cast cannot
        // overflow.
        o.setPoint = static_cast<float>(setPoint->value);
        break;
    }
    case kCsv:
        o.csv = true;
        break;
    case kTrace:
        o.trace = true;
        break;
    default:
        break; // --help and --version, chosen once the whole line is read
    }
    return std::nullopt;
}

// Which action the options ask for, and whether they go together.
std::optional<std::string> ChooseAction(const util::OptionWalk& walk, const std::optional<SetPointEntry>& setPoint,
                                        const std::string& setPointText, MonitorOptions& o)
{
    // Help and version come before the port check, so they work without --port, and --help wins
    // when both are given. A malformed value elsewhere on the line is still refused first.
    if (walk.Seen('h')) {
        o.action = MonitorAction::Help;
    } else if (walk.Seen('V')) {
        o.action = MonitorAction::Version;
    } else if (o.port == 0) {
        return "--port is required";
    } else if (o.setPoint && o.mode == 0) {
        // Mode 0 means --mode was not given, so there is no range to judge the set point by.
        return "--setpoint needs --mode: the set point belongs to a control mode";
    } else if (const ModeInfo* mode = FindMode(o.mode); setPoint && mode != nullptr) {
        // Runs after the whole line is read, so the order of the two options does not matter:
        // "--setpoint 200 --mode T" is refused because T ends at 150.
        if (std::string why; !SetPointSuitsMode(*setPoint, *mode, &why)) {
            return "bad --setpoint '" + setPointText + "': " + why;
        }
    }
    return std::nullopt;
}

} // namespace

MonitorParse ParseMonitorCommandLine(int argc, char* argv[])
{
    MonitorParse result;
    MonitorOptions& o = result.options;
    std::optional<SetPointEntry> setPoint;
    std::string setPointText;

    util::OptionWalk walk(Options());
    for (int c; (c = walk.Next(argc, argv)) != -1;) {
        // getopt's codes for a missing value and for an unknown option.
        if (c == ':' || c == '?') {
            result.error = cli::RefusedOptionText(argv, c, walk.LongOptions());
            return result;
        }
        // Checked before the value is taken, so in "--count 5 --count 6" the second never replaces
        // the first.
        if (auto error = walk.Repeated(c)) {
            result.error = *error;
            return result;
        }
        if (c == kSetPoint) {
            // Copied now because optarg is a global that later options overwrite, and ChooseAction
            // quotes the text after the walk.
            setPointText = optarg;
        }
        if (auto error = TakeOption(c, optarg, o, setPoint)) {
            result.error = *error;
            return result;
        }
    }
    // getopt leaves optind at the first argument it did not take as an option or a value; this
    // program accepts none.
    if (optind < argc) {
        result.error = std::string("unexpected argument '") + argv[optind] + "'";
        return result;
    }
    if (auto error = ChooseAction(walk, setPoint, setPointText, o)) {
        result.error = *error;
    }
    // An empty list means --readings was absent. The default follows the order of kReadings, the
    // same order ParseReadings gives.
    if (o.readings.empty()) {
        for (const ReadingInfo& info : kReadings) {
            o.readings.push_back(info.reading);
        }
    }
    return result;
}

std::string MonitorUsageText()
{
    // Written by hand, unlike the option lines of the help, so a new option has to be added here
    // as well as in Options().
    return "Usage: k410-monitor --port PORT [--period MS] [--readings LIST] [--channel N] [--window N]\n"
           "                    [--count K] [--mode T|R|ITE [--setpoint VALUE]] [--csv] [--trace]\n"
           "       k410-monitor --help | --version\n";
}

std::string MonitorHelpText()
{
    return MonitorUsageText() +
           "\n"
           "Watches the TEC readings of the K410 on serial port PORT: one line per period with\n"
           "the elapsed time and each reading as the unit wrote it, and at the end the mean,\n"
           "minimum, maximum and standard deviation of the last N samples of each.\n"
           "\n"
           "Options:\n" +
           util::OptionHelpLines(Options(), kHelpLayout) +
           "\n"
           "Exit status:\n"
           "  0  ran to its count, or was stopped with Ctrl+C or SIGTERM while polling\n"
           "  1  the unit could not be reached, did not take the mode or set point, or was lost\n"
           "  2  bad usage (nothing was opened)\n"
           "  128+N  stopped by signal N before the polling began (connecting, setting the\n"
           "         mode or set point), after the exchange under way\n"
           "\n"
           "Ports: " +
           DescribePortMap() + "\n";
}

} // namespace molvex::monitor
