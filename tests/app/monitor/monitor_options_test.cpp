/*
 * Feeds command lines to ParseMonitorCommandLine and checks what comes back: the options for
 * accepted lines, the exact message for refused ones. The tests share Parse, which turns a list of
 * words into the argc and argv a program would get. Accepted lines are checked field by field in
 * the first three tests, where an empty error has to be asserted before the options mean anything.
 * Refused lines form a table of words and messages, run through one parameterised test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/monitor/monitor_options.h"

namespace molvex::monitor {
namespace {

// The words are taken by value because argv points into them, and the parser gets writable char
// pointers. They are destroyed on return, so a result that pointed back into argv would dangle by
// the time a test reads it.
MonitorParse Parse(std::vector<std::string> words)
{
    // Must come before the pointers are collected: inserting moves the strings, and data() taken
    // earlier would no longer be valid. The parser finds the program name at argv[0], as in main.
    words.insert(words.begin(), "k410-monitor");
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    // argv[argc] is null, as main guarantees. The null is not counted: {"--port", "COM7"} gives
    // argc 3 and four pointers.
    argv.push_back(nullptr);
    return ParseMonitorCommandLine(static_cast<int>(words.size()), argv.data());
}

TEST(MonitorOptions, Defaults)
{
    const MonitorParse r = Parse({"--port", "COM7"});
    // Stops the test on a refusal, so that the message is shown rather than a string of mismatched
    // options.
    ASSERT_EQ(r.error, "");
    const MonitorOptions& o = r.options;
    EXPECT_EQ(o.action, MonitorAction::Run);
    EXPECT_EQ(o.port, 7);
    EXPECT_EQ(o.periodMs, 1000);
    EXPECT_EQ(o.readings, (std::vector<Reading>{Reading::Ite, Reading::R, Reading::T, Reading::V}));
    // All four bits, 15. Without R the test below expects 7, so R's bit is 8 although R is polled
    // second: the bits do not follow the poll order.
    EXPECT_EQ(o.Selection(), 1 | 2 | 4 | 8);
    // Means that no channel was given. It cannot be mistaken for a typed one, since --channel
    // refuses anything below 1. The count of 0 below works the same way: --count 0 is refused.
    EXPECT_EQ(o.channel, -1);
    EXPECT_EQ(o.window, 10);
    EXPECT_EQ(o.count, 0);
    EXPECT_EQ(o.mode, 0);
    // Tests that the optional is empty, not that its value is zero: 0 is a valid set point.
    EXPECT_FALSE(o.setPoint);
    EXPECT_FALSE(o.csv || o.trace);
}

TEST(MonitorOptions, EverythingGiven)
{
    // Also covers the short -p, a bare port number, names in either case, and "-1.25", which must
    // be taken as the argument of --setpoint although it begins with a dash. A period of 0 is the
    // lowest accepted.
    const MonitorParse r = Parse({"-p", "3", "--period", "0", "--readings", "v,T,ite", "--channel", "2", "--window",
                                  "1", "--count", "5", "--mode", "ite", "--setpoint", "-1.25", "--csv", "--trace"});
    ASSERT_EQ(r.error, "");
    const MonitorOptions& o = r.options;
    EXPECT_EQ(o.periodMs, 0);
    // Always in poll order, whatever order they were given in.
    EXPECT_EQ(o.readings, (std::vector<Reading>{Reading::Ite, Reading::T, Reading::V}));
    EXPECT_EQ(o.Selection(), 1 | 4 | 2);
    EXPECT_EQ(o.channel, 2);
    EXPECT_EQ(o.window, 1);
    EXPECT_EQ(o.count, 5);
    EXPECT_EQ(o.mode, 3);
    // An empty optional compares unequal to a number, so a lost set point fails here without being
    // dereferenced.
    EXPECT_EQ(o.setPoint, -1.25F);
    EXPECT_TRUE(o.csv && o.trace);
}

// Both ends of a range are accepted, blanks around the number are dropped, and digits may be
// missing on one side of the point.
TEST(MonitorOptions, SetPointAtTheEdgesOfItsRangeWithBlanksAround)
{
    struct Case {
        const char* mode;
        const char* text;
        float value;
    };
    // 149.99997 has the five decimals mode T allows. Floats there lie about 0.000015 apart, and
    // the nearest one still prints as 149.99997.
    for (const Case& c : {Case{"T", "-40", -40.0F}, Case{"T", " 150 ", 150.0F}, Case{"ITE", "5", 5.0F},
                          Case{"R", "0", 0.0F}, Case{"T", "149.99997", 149.99997F}, Case{"ITE", "-.5", -0.5F},
                          Case{"ITE", "2.", 2.0F}, Case{"T", "25.12345", 25.12345F}}) {
        SCOPED_TRACE(c.text);
        const MonitorParse r = Parse({"--port", "7", "--mode", c.mode, "--setpoint", c.text});
        ASSERT_EQ(r.error, "");
        // Compared without tolerance: the parser must arrive at the same float the compiler makes
        // of the literal.
        EXPECT_EQ(r.options.setPoint, c.value);
    }
    // Minus zero is zero: the unit is sent 0.00000, never -0.00000.
    for (const char* text : {"-0", "-0.000", " -0. "}) {
        SCOPED_TRACE(text);
        const MonitorParse r = Parse({"--port", "7", "--mode", "T", "--setpoint", text});
        ASSERT_EQ(r.error, "");
        ASSERT_TRUE(r.options.setPoint.has_value());
        // The sign bit is checked because -0.0 == 0.0 holds, so comparing with zero would pass for
        // minus zero too.
        EXPECT_FALSE(std::signbit(*r.options.setPoint));
    }
}

// One refused command line. The name becomes part of the test's name, so it must be unique and
// made of letters and digits; the words leave out the program name, which Parse adds.
struct Refused {
    const char* name;
    std::vector<std::string> words;
    const char* error;
};

class MonitorUsage : public ::testing::TestWithParam<Refused> {};

TEST_P(MonitorUsage, RefusedWithItsReason)
{
    // The whole message is compared, so a change of wording in the parser needs the same change in
    // the table. A line that is wrongly accepted fails too, as its error is empty.
    EXPECT_EQ(Parse(GetParam().words).error, GetParam().error);
}

// Past the port cases, the rows give a valid --port 7, so that the fault under test is the one
// reported. Set point rows name a mode, before or after the value, because range and decimals
// depend on it. For 499.99999 in mode R, floats just below 500 are about 0.00003 apart, so the
// nearest is 500 itself and the text would change to 500.00000.
INSTANTIATE_TEST_SUITE_P(
    Cases, MonitorUsage,
    ::testing::Values(
        Refused{"NoPort", {}, "--port is required"},
        Refused{"PortZero", {"--port", "0"}, "bad port '0': give 1..255 or COM1..COM255"},
        Refused{"PortTwice", {"--port", "7", "--port", "8"}, "--port given more than once"},
        Refused{"NegativePeriod",
                {"--port", "7", "--period", "-1"},
                "bad --period '-1': give milliseconds from 0 to 86400000"},
        Refused{"PeriodWithUnit",
                {"--port", "7", "--period", "1s"},
                "bad --period '1s': give milliseconds from 0 to 86400000"},
        Refused{"ChannelZero",
                {"--port", "7", "--channel", "0"},
                "bad --channel '0': give a channel number of 1 or more"},
        Refused{"WindowZero",
                {"--port", "7", "--window", "0"},
                "bad --window '0': give a sample count from 1 to 1000000"},
        Refused{"CountZero", {"--port", "7", "--count", "0"}, "bad --count '0': give a line count of 1 or more"},
        Refused{"UnknownReading",
                {"--port", "7", "--readings", "ite,x"},
                "bad reading 'x' in --readings: give a comma list of ite, r, t, v"},
        Refused{"EmptyReading",
                {"--port", "7", "--readings", "ite,"},
                "bad reading '' in --readings: give a comma list of ite, r, t, v"},
        Refused{"ReadingTwice", {"--port", "7", "--readings", "t,t"}, "reading 't' given twice in --readings"},
        Refused{"UnknownMode", {"--port", "7", "--mode", "V"}, "bad --mode 'V': give T, R or ITE"},
        Refused{"DecimalComma",
                {"--port", "7", "--setpoint", "25,1", "--mode", "T"},
                "bad --setpoint '25,1': give a number such as 25.1"},
        Refused{"SetPointNotANumber",
                {"--port", "7", "--setpoint", "nan", "--mode", "T"},
                "bad --setpoint 'nan': give a number such as 25.1"},
        // What the C library's scan would take as 25 and as 0.
        Refused{"SetPointHexadecimal",
                {"--port", "7", "--mode", "T", "--setpoint", "0x19"},
                "bad --setpoint '0x19': give a number such as 25.1"},
        Refused{"SetPointUnderflow",
                {"--port", "7", "--mode", "T", "--setpoint", "1e-400"},
                "bad --setpoint '1e-400': give a number such as 25.1"},
        Refused{"SetPointAboveRange",
                {"--port", "7", "--mode", "T", "--setpoint", "150.5"},
                "bad --setpoint '150.5': mode T takes a set point from -40 to 150"},
        Refused{"SetPointBelowRange",
                {"--port", "7", "--mode", "R", "--setpoint", "-0.5"},
                "bad --setpoint '-0.5': mode R takes a set point from 0 to 500"},
        Refused{"SetPointDecimalsForIte",
                {"--port", "7", "--mode", "ITE", "--setpoint", "0.1234"},
                "bad --setpoint '0.1234': mode ITE takes at most 3 decimals"},
        // Decimals are counted on the text, whatever the value rounds to.
        Refused{"SetPointDecimalsThatRoundIntoRange",
                {"--port", "7", "--mode", "T", "--setpoint", "149.999999999999999999"},
                "bad --setpoint '149.999999999999999999': mode T takes at most 5 decimals"},
        Refused{"SetPointTrailingZeroDecimals",
                {"--port", "7", "--mode", "T", "--setpoint", "25.100000"},
                "bad --setpoint '25.100000': mode T takes at most 5 decimals"},
        Refused{"SetPointExponent",
                {"--port", "7", "--mode", "T", "--setpoint", "1e2"},
                "bad --setpoint '1e2': give a number such as 25.1"},
        Refused{"SetPointExponentWithinDecimals",
                {"--port", "7", "--mode", "ITE", "--setpoint", "2.5E-1"},
                "bad --setpoint '2.5E-1': give a number such as 25.1"},
        Refused{"SetPointPlus",
                {"--port", "7", "--mode", "T", "--setpoint", "+25"},
                "bad --setpoint '+25': give a number such as 25.1"},
        Refused{"SetPointTwoPoints",
                {"--port", "7", "--mode", "T", "--setpoint", "2.5.1"},
                "bad --setpoint '2.5.1': give a number such as 25.1"},
        Refused{"SetPointMinusAlone",
                {"--port", "7", "--mode", "T", "--setpoint", "-"},
                "bad --setpoint '-': give a number such as 25.1"},
        Refused{"SetPointPointAlone",
                {"--port", "7", "--mode", "T", "--setpoint", "."},
                "bad --setpoint '.': give a number such as 25.1"},
        // Near the top of its range a 32-bit set point cannot hold every fifth decimal.
        Refused{"SetPointA32BitFloatCannotHold",
                {"--port", "7", "--mode", "R", "--setpoint", "499.99999"},
                "bad --setpoint '499.99999': mode R cannot send 499.99999 exactly (it would go out as 500.00000); "
                "give fewer decimals"},
        Refused{"SetPointWithoutMode",
                {"--port", "7", "--setpoint", "25"},
                "--setpoint needs --mode: the set point belongs to a control mode"},
        Refused{"FlagWithValue", {"--port", "7", "--csv=1"}, "option '--csv=1' takes no value"},
        Refused{"MissingValue", {"--port", "7", "--period"}, "option '--period' needs an argument"},
        Refused{"UnknownOption", {"--port", "7", "--serial", "x"}, "unknown option '--serial'"},
        Refused{"ExtraArgument", {"--port", "7", "extra"}, "unexpected argument 'extra'"}),
    [](const ::testing::TestParamInfo<Refused>& p) { return std::string(p.param.name); });

} // namespace
} // namespace molvex::monitor
