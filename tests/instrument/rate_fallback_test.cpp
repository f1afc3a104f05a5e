// Connecting at each of the unit's rates in turn, and the cause told when none connects.

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "instrument/rate_fallback.h"
#include "util/cancel_token.h"
#include "tests/support/ports_directory.h"
#include "tests/support/pty_pair.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/virtual_platform.h"

namespace molvex {
namespace {

using k410sim::SimOptions;
using testing::ScopedPlatform;
using testing::SimulatedUnit;
using testing::VirtualPlatform;

SimOptions AtBaud(std::uint32_t baud)
{
    SimOptions options;
    options.baud = baud;
    return options;
}

SimOptions Foreign(std::uint32_t baud, const std::string& idn)
{
    SimOptions options = AtBaud(baud);
    options.idnText = idn;
    return options;
}

SimOptions Silent()
{
    SimOptions options;
    options.silent = true;
    return options;
}

// What a single open of `port` says when it fails.
std::string OpenFailureOf(int port)
{
    CSerialPort probe;
    EXPECT_FALSE(probe.Open(port, kUnitBaudRates[0]));
    return probe.OpenFailure();
}

// How the cause is judged.
enum class Cause { None, Exactly, Matches, SameAsOneOpen };

struct FallbackCase {
    const char* name;
    SimOptions unit;
    int port;
    // Another program holds the port from the start until the try at this rate (0: never; -1: throughout).
    int heldUntil;
    bool connected;
    std::vector<std::uint32_t> tried;
    Cause judged;
    std::string cause; // the text or the pattern
    bool portOpenedEachTry;
};

class RateFallbackTest : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(RateFallbackTest, TriesEachRateUntilAUnitAnswers)
{
    const FallbackCase& c = GetParam();
    VirtualPlatform clock;
    ScopedPlatform scoped(clock);
    SimulatedUnit unit(c.unit);
    CSerialPort other;
    if (c.heldUntil != 0) {
        ASSERT_TRUE(other.Open(unit.Port(), kUnitBaudRates[0])) << other.OpenFailure();
    }
    const std::string oneOpen = c.judged == Cause::SameAsOneOpen ? OpenFailureOf(c.port) : std::string();
    CTecInstrument link;
    std::vector<std::uint32_t> tried;
    const RateFallback result = ConnectAtUnitRates(link, c.port, [&](std::uint32_t baud) {
        if (c.heldUntil > 0 && baud == static_cast<std::uint32_t>(c.heldUntil)) {
            other.Close();
        }
        tried.push_back(baud);
        return true;
    });
    EXPECT_EQ(result.connected, c.connected);
    EXPECT_EQ(tried, c.tried);
    switch (c.judged) {
    case Cause::None:
        EXPECT_EQ(result.cause, "");
        break;
    case Cause::Exactly:
        EXPECT_EQ(result.cause, c.cause);
        break;
    case Cause::Matches:
        EXPECT_TRUE(std::regex_match(result.cause, std::regex(c.cause))) << result.cause;
        break;
    case Cause::SameAsOneOpen:
        EXPECT_FALSE(oneOpen.empty());
        EXPECT_EQ(result.cause, oneOpen);
        break;
    }
    EXPECT_EQ(result.portOpenedEachTry, c.portOpenedEachTry);
    // A try that opened the port and found no unit leaves it open, as Connect does.
    EXPECT_EQ(link.IsOpen(), c.connected || c.portOpenedEachTry || c.heldUntil > 0);
    link.Disconnect();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RateFallbackTest,
    ::testing::Values(
        FallbackCase{"UnitAtTheFirstRate", AtBaud(38400), 7, 0, true, {38400}, Cause::None, "", false},
        FallbackCase{"UnitAtTheSecondRate", AtBaud(9600), 7, 0, true, {38400, 9600}, Cause::None, "", false},
        FallbackCase{"NoUnitAnswers",
                     Silent(),
                     7,
                     0,
                     false,
                     {38400, 9600},
                     Cause::Exactly,
                     "the port opened, but no unit answered at 38400 or 9600 baud",
                     true},
        // Something answered, only not as a K410: named as such, never as silence.
        FallbackCase{"ForeignDevice",
                     Foreign(38400, "ACME,X1"),
                     7,
                     0,
                     false,
                     {38400, 9600},
                     Cause::Exactly,
                     "COM7 answered *IDN? with \"ACME,X1\", which is not a K410",
                     true},
        FallbackCase{"ForeignDeviceAtTheSecondRate",
                     Foreign(9600, "ACME\x01X1\xe9"),
                     7,
                     0,
                     false,
                     {38400, 9600},
                     Cause::Exactly,
                     "COM7 answered *IDN? with \"ACME\\x01X1\\xE9\", which is not a K410",
                     true},
        // One cause, said once, when every try failed alike.
        FallbackCase{"NoSuchPort", {}, 8, 0, false, {38400, 9600}, Cause::SameAsOneOpen, "", false},
        FallbackCase{"HeldThroughout",
                     {},
                     7,
                     -1,
                     false,
                     {38400, 9600},
                     Cause::Matches,
                     "[^;]* is held by another program[^;]*",
                     false},
        // The first try's failure is not lost behind the second's silence.
        FallbackCase{"HeldAtTheFirstTryOnly",
                     Silent(),
                     7,
                     9600,
                     false,
                     {38400, 9600},
                     Cause::Matches,
                     "at 38400 baud: [^;]* is held by another program[^;]*; "
                     "at 9600 baud the port opened, but no unit answered",
                     false}),
    [](const ::testing::TestParamInfo<FallbackCase>& p) { return std::string(p.param.name); });

// The caller may end the tries, and so may a stop request: after the try under way.
TEST(RateFallbackEnds, AtTheCallersWordOrAStopRequest)
{
    struct Case {
        const char* name;
        bool stopDuringFirstTry;
        std::function<bool(std::uint32_t)> goOn;
    };
    const Case cases[] = {
        {"Caller", false, [](std::uint32_t baud) { return baud == kUnitBaudRates[0]; }},
        {"StopRequest", true, [](std::uint32_t) { return true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualPlatform clock;
        ScopedPlatform scoped(clock);
        SimulatedUnit unit(AtBaud(9600)); // the second rate would connect
        CancelToken stop;
        CTecInstrument link;
        link.SetCancelToken(&stop);
        std::vector<std::uint32_t> tried;
        const RateFallback result = ConnectAtUnitRates(link, unit.Port(), [&](std::uint32_t baud) {
            if (!c.goOn(baud)) {
                return false;
            }
            tried.push_back(baud);
            if (c.stopDuringFirstTry) {
                stop.Raise();
            }
            return true;
        });
        EXPECT_FALSE(result.connected);
        EXPECT_EQ(tried, std::vector<std::uint32_t>{38400});
        EXPECT_EQ(result.cause, "the port opened, but no unit answered at 38400 baud");
        EXPECT_TRUE(result.portOpenedEachTry);
        link.Disconnect();
    }
}

// A device that goes away during the first try is not there at the next rate: the tries
// end, and the cause names the device rather than the next rate's missing port.
TEST(RateFallbackEnds, WhenTheDeviceGoesAway)
{
    // A virtual millisecond costs 0.2 real ones here: the identification's wait lasts long
    // enough in real time for the hang-up to land in it.
    VirtualPlatform clock(1000, 200);
    ScopedPlatform scoped(clock);
    testing::PortsDirectory ports;
    testing::PtyPair pty;
    std::filesystem::create_symlink(pty.SlavePath(), ports.File("COM7"));
    std::thread unplug([&pty] {
        std::string heard;
        while (heard.find("*IDN?") == std::string::npos) {
            pollfd p{pty.Master(), POLLIN, 0};
            if (::poll(&p, 1, 5000) != 1) {
                break;
            }
            char buffer[256];
            const ssize_t n = ::read(pty.Master(), buffer, sizeof buffer);
            if (n > 0) {
                heard.append(buffer, static_cast<std::size_t>(n));
            }
        }
        pty.HangUp();
    });
    CTecInstrument link;
    std::vector<std::uint32_t> tried;
    const RateFallback result = ConnectAtUnitRates(link, 7, [&](std::uint32_t baud) {
        tried.push_back(baud);
        return true;
    });
    unplug.join();
    EXPECT_FALSE(result.connected);
    EXPECT_EQ(tried, std::vector<std::uint32_t>{38400});
    EXPECT_EQ(result.cause, "the device " + pty.SlavePath() + " went away at 38400 baud");
    EXPECT_TRUE(link.DeviceGone());
}

} // namespace
} // namespace molvex
