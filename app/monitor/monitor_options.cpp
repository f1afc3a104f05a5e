#include "app/monitor/monitor_options.h"

#include <getopt.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "app/console/option_words.h"
#include "app/monitor/set_point_rules.h"
#include "serial/port_namespace.h"

namespace molvex::monitor {
namespace {

enum LongOnly : int { kTrace = 256, kPeriod, kReadingsOption, kChannel, kWindow, kCount, kMode, kSetPoint, kCsv };

constexpr std::array<option, 13> kLongOptions{{
    {"port", required_argument, nullptr, 'p'},
    {"period", required_argument, nullptr, kPeriod},
    {"readings", required_argument, nullptr, kReadingsOption},
    {"channel", required_argument, nullptr, kChannel},
    {"window", required_argument, nullptr, kWindow},
    {"count", required_argument, nullptr, kCount},
    {"mode", required_argument, nullptr, kMode},
    {"setpoint", required_argument, nullptr, kSetPoint},
    {"csv", no_argument, nullptr, kCsv},
    {"trace", no_argument, nullptr, kTrace},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
}};

std::string NameOf(int code)
{
    for (const option& o : kLongOptions) {
        if (o.name != nullptr && o.val == code) {
            return std::string("--") + o.name;
        }
    }
    return {};
}

constexpr const char* kShortOptions = ":p:hV";

constexpr long long kMaxInt = std::numeric_limits<std::int32_t>::max();
// A day: anything longer is a typing slip rather than a sampling period.
constexpr long long kMaxPeriodMs = 86'400'000;
// Far beyond any screenful, and a window's storage stays small.
constexpr long long kMaxWindow = 1'000'000;

std::string Lower(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

// "ite,t" -> ITE, T in poll order; empty with an error for anything else.
std::optional<std::vector<Reading>> ParseReadings(std::string_view list, std::string& error)
{
    std::vector<bool> chosen(kReadings.size(), false);
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string name = Lower(list.substr(0, comma));
        const auto it = std::find_if(kReadings.begin(), kReadings.end(),
                                     [&](const ReadingInfo& info) { return Lower(info.name) == name; });
        if (it == kReadings.end()) {
            error = "bad reading '" + name + "' in --readings: give a comma list of ite, r, t, v";
            return std::nullopt;
        }
        const auto index = static_cast<std::size_t>(it - kReadings.begin());
        if (chosen[index]) {
            error = "reading '" + name + "' given twice in --readings";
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

struct NumberOption {
    int code;
    const char* name;
    long long min;
    long long max;
    const char* expected;
};

constexpr std::array<NumberOption, 4> kNumberOptions{{
    {kPeriod, "--period", 0, kMaxPeriodMs, "milliseconds from 0 to 86400000"},
    {kChannel, "--channel", 1, kMaxInt, "a channel number of 1 or more"},
    {kWindow, "--window", 1, kMaxWindow, "a sample count from 1 to 1000000"},
    {kCount, "--count", 1, kMaxInt, "a line count of 1 or more"},
}};

// "                       T: -40 to 150, 5 decimals\n" and the same for each mode
std::string ModeSetPointLines()
{
    std::string text;
    for (const ModeInfo& mode : kModes) {
        text += "                       " + std::string(mode.name) + ": " + RangeText(RangeOf(mode.value)) + ", " +
                std::to_string(mode.setPointDecimals) + " decimals at most\n";
    }
    return text;
}

} // namespace

std::uint16_t MonitorOptions::Selection() const
{
    std::uint16_t bits = 0;
    for (const Reading r : readings) {
        bits = static_cast<std::uint16_t>(bits | InfoOf(r).selectionBit);
    }
    return bits;
}

MonitorParse ParseMonitorCommandLine(int argc, char* argv[])
{
    MonitorParse result;
    MonitorOptions& o = result.options;
    std::vector<int> seen;
    bool help = false;
    bool version = false;
    std::optional<double> setPoint;
    std::string setPointText;

    optind = 0;  // glibc starts afresh, so the parser can run more than once
    opterr = 0;
    for (;;) {
        const int c = getopt_long(argc, argv, kShortOptions, kLongOptions.data(), nullptr);
        if (c == -1) {
            break;
        }
        if (c == ':' || c == '?') {
            result.error = console::RefusedOptionText(argv, c, kLongOptions);
            return result;
        }
        // Two values for one setting is a mistake, not a choice to make silently.
        if (std::find(seen.begin(), seen.end(), c) != seen.end() && c != 'h' && c != 'V') {
            result.error = NameOf(c) + " given more than once";
            return result;
        }
        seen.push_back(c);
        const auto number = std::find_if(kNumberOptions.begin(), kNumberOptions.end(),
                                         [c](const NumberOption& n) { return n.code == c; });
        if (number != kNumberOptions.end()) {
            const auto value = console::ParseWholeNumber(optarg, number->min, number->max);
            if (!value) {
                result.error = std::string("bad ") + number->name + " '" + optarg + "': give " + number->expected;
                return result;
            }
            switch (c) {
            case kPeriod: o.periodMs = static_cast<std::int32_t>(*value); break;
            case kChannel: o.channel = static_cast<std::int32_t>(*value); break;
            case kWindow: o.window = static_cast<std::int32_t>(*value); break;
            default: o.count = *value; break;
            }
            continue;
        }
        switch (c) {
        case 'p': {
            const auto port = ParsePortName(optarg);
            if (!port) {
                result.error = std::string("bad port '") + optarg + "': give 1..255 or COM1..COM255";
                return result;
            }
            o.port = *port;
            break;
        }
        case kReadingsOption: {
            auto readings = ParseReadings(optarg, result.error);
            if (!readings) {
                return result;
            }
            o.readings = std::move(*readings);
            break;
        }
        case kMode: {
            const std::string name = Lower(optarg);
            const auto mode = std::find_if(kModes.begin(), kModes.end(),
                                           [&](const ModeInfo& m) { return Lower(m.name) == name; });
            if (mode == kModes.end()) {
                result.error = std::string("bad --mode '") + optarg + "': give T, R or ITE";
                return result;
            }
            o.mode = mode->value;
            break;
        }
        case kSetPoint: {
            setPointText = optarg;
            std::string why;
            setPoint = SetPointFromText(optarg, why);
            if (!setPoint) {
                result.error = std::string("bad --setpoint '") + optarg + "': " + why;
                return result;
            }
            o.setPoint = static_cast<float>(*setPoint);
            break;
        }
        case kCsv: o.csv = true; break;
        case kTrace: o.trace = true; break;
        case 'h': help = true; break;
        case 'V': version = true; break;
        default: break;
        }
    }
    if (optind < argc) {
        result.error = std::string("unexpected argument '") + argv[optind] + "'";
        return result;
    }
    if (help) {
        o.action = MonitorAction::Help;
    } else if (version) {
        o.action = MonitorAction::Version;
    } else if (o.port == 0) {
        result.error = "--port is required";
    } else if (o.setPoint && o.mode == 0) {
        result.error = "--setpoint needs --mode: the set point belongs to a control mode";
    } else if (const ModeInfo* mode = FindMode(o.mode); setPoint && mode != nullptr) {
        if (std::string why; !SetPointSuitsMode(*setPoint, *mode, why)) {
            result.error = "bad --setpoint '" + setPointText + "': " + why;
        }
    }
    if (o.readings.empty()) {
        for (const ReadingInfo& info : kReadings) {
            o.readings.push_back(info.reading);
        }
    }
    return result;
}

std::string MonitorUsageText()
{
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
           "Options:\n"
           "  -p, --port PORT      port number 1..255, or COM1..COM255\n"
           "      --period MS      polling period in milliseconds (default 1000; 0: back to back,\n"
           "                       lines then at most ten a second)\n"
           "      --readings LIST  comma list of ite, r, t, v (default all four)\n"
           "      --channel N      channel of the R and T readings, 1 or more (default none)\n"
           "      --window N       samples kept for the statistics (default 10)\n"
           "      --count K        stop after K lines (default: run until Ctrl+C)\n"
           "      --mode M         set the control mode first: T, R or ITE\n"
           "      --setpoint VALUE set the mode's set point first and check the unit reports it;\n"
           "                       within the mode's range, and no more decimals than it sends:\n" +
           ModeSetPointLines() +
           "      --csv            CSV lines on standard output; the statistics go to standard error\n"
           "      --trace          show every text sent and every line received on standard error\n"
           "  -h, --help           show this help and exit\n"
           "  -V, --version        show the version and exit\n"
           "\n"
           "Exit status:\n"
           "  0  ran to its count, or was stopped with Ctrl+C or SIGTERM\n"
           "  1  the unit could not be reached, did not take the mode or set point, or was lost\n"
           "  2  bad usage (nothing was opened)\n"
           "\n"
           "Ports: " +
           DescribePortMap() + "\n";
}

} // namespace molvex::monitor
