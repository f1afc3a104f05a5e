// The line itself: rate and framing, silence, hang-up, timing, transcript, port entry.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "sim/k410_simulator.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/virtual_platform.h"
#include "tests/sim/test_line.h"

namespace k410sim::testing {
namespace {

using molvex::testing::PortsDirectory;
using molvex::testing::SimulatedUnit;
using Clock = std::chrono::steady_clock;

struct LineCase {
    const char* name;
    std::uint32_t unitBaud;
    speed_t lineSpeed;
    tcflag_t frame;
    bool understood;
};

// A pseudo-terminal always keeps eight data bits and no parity, so only the rate and
// the stop bits can be got wrong on it.
TEST(LineSettings, UnitOnlyUnderstandsItsOwnRateAnd8N1)
{
    const LineCase cases[] = {
        {"38400 8N1", 38400, B38400, CS8, true},
        {"9600 8N1 on a 9600 unit", 9600, B9600, CS8, true},
        {"9600 on a 38400 unit", 38400, B9600, CS8, false},
        {"38400 on a 9600 unit", 9600, B38400, CS8, false},
        {"two stop bits", 38400, B38400, CS8 | CSTOPB, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        options.baud = c.unitBaud;
        SimulatedUnit unit(options);
        TestLine line(unit.Ports().File("COM7"), c.lineSpeed, c.frame);
        const std::string sent = "*IDN?\r\n";
        line.Send(sent);
        // Once the unit has read the query it has judged the line; now set it right and
        // ask something else. An answer to the first query would come first.
        ASSERT_TRUE(WaitForTranscript(unit.Sim(), sent.size()));
        line.Configure(c.unitBaud == 9600 ? B9600 : B38400);
        line.Send("VER?\r\n");
        if (c.understood) {
            EXPECT_EQ(line.ReadLine(), "Molvex Instruments,K410,SN-000001,v1.07");
        }
        EXPECT_EQ(line.ReadLine(), "v1.07");
        // Heard or not, every byte is in the transcript.
        EXPECT_EQ(unit.Sim().Transcript(), "*IDN?\r\nVER?\r\n");
    }
}

TEST(LineSettings, ATextPartlyReceivedAtTheWrongRateIsDropped)
{
    SimulatedUnit unit;
    TestLine line(unit.Ports().File("COM7"), B9600);
    line.Send("*ID");
    ASSERT_TRUE(WaitForTranscript(unit.Sim(), 3));
    line.Configure(B38400);
    line.Send("N?\r\nVER?\r\n");
    EXPECT_EQ(line.ReadLine(), "v1.07");
}

TEST(LineSettings, RateChangedWhileRunningAppliesToTheNextText)
{
    SimulatedUnit unit;
    TestLine line(unit.Ports().File("COM7"), B9600);
    auto options = unit.Sim().Options();
    options.baud = 9600;
    unit.Sim().SetOptions(options);
    line.Send("VER?\r\n");
    EXPECT_EQ(line.ReadLine(), "v1.07");
}

TEST(Silence, SilentUnitHearsButNeverAnswers)
{
    SimOptions options;
    options.silent = true;
    options.strayLinesAfterTerminalOff = 2;
    SimulatedUnit unit(options);
    TestLine line(unit.Ports().File("COM7"));
    EXPECT_EQ(SendAndCollect(line, unit.Sim(), "\r\nTERMINAL OFF;ERR?\r\n*IDN?\r\n!!READ 0, 4, 0\r!!WRITE 3, 9, 0\r"),
              "");
    EXPECT_EQ(unit.Sim().Cell(0, 3), 9);

    options.silent = false;
    unit.Sim().SetOptions(options);
    line.Send("VER?\r\n");
    EXPECT_EQ(line.ReadLine(), "v1.07");
}

TEST(Silence, UnitFallsSilentOnceTheWriteCountIsReached)
{
    SimOptions options;
    options.silentAfterWrites = 2;
    SimulatedUnit unit(options);
    TestLine line(unit.Ports().File("COM7"));
    line.Send("!!WRITE 0, 1, 0;ERR?\r");
    EXPECT_EQ(line.ReadLine(), "0,\"No error\"");
    // The text with the second write is still answered in full; nothing after it is.
    line.Send("!!WRITE 1, 2, 0;ERR?;VER?\r");
    EXPECT_EQ(line.ReadLine(), "0,\"No error\"");
    EXPECT_EQ(line.ReadLine(), "v1.07");
    EXPECT_EQ(SendAndCollect(line, unit.Sim(), "*IDN?\r\n!!WRITE 2, 3, 0;ERR?\r"), "");
    EXPECT_EQ(unit.Sim().EeWriteCount(), 3);
    EXPECT_EQ(unit.Sim().Cell(0, 1), 2);
    EXPECT_EQ(unit.Sim().Cell(0, 2), 3);
}

bool WaitForHangUp(int fd)
{
    pollfd p{fd, POLLIN, 0};
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < deadline) {
        if (::poll(&p, 1, 100) > 0 && (p.revents & POLLHUP) != 0) {
            return true;
        }
    }
    return false;
}

TEST(HangUp, LineDropsAfterTheWriteCountIsReached)
{
    PortsDirectory dir;
    SimOptions options;
    options.hangupAfterWrites = 2;
    options.eeFile = dir.File("unit.ee");
    Simulator sim(options);
    ASSERT_TRUE(sim.Start());
    const std::string device = sim.DevicePath();
    TestLine line(device);
    line.Send("!!WRITE 0, 1, 0;ERR?\r");
    EXPECT_EQ(line.ReadLine(), "0,\"No error\"");
    line.Send("!!WRITE 1, 2, 0;ERR?\r");

    ASSERT_TRUE(WaitForHangUp(line.Fd()));
    char byte = 0;
    EXPECT_LE(::read(line.Fd(), &byte, 1), 0); // end of file, or EIO: nothing more comes
    EXPECT_FALSE(sim.Serving());
    // The kernel wakes the line's reader before it takes the device's name away.
    const auto gone = [&device] {
        struct stat st {};
        return ::stat(device.c_str(), &st) != 0;
    };
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (!gone() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(gone()) << "device path still there";
    EXPECT_EQ(sim.EeWriteCount(), 2);
    EXPECT_EQ(sim.Cell(0, 1), 2);

    std::ifstream in(options.eeFile, std::ios::binary);
    const std::string saved{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(saved.size(), 772U);
    EXPECT_EQ(saved[1], 2);

    // A later start is a fresh line.
    sim.Stop();
    ASSERT_TRUE(sim.Start());
    TestLine again(sim.DevicePath());
    again.Send("VER?\r\n");
    EXPECT_EQ(again.ReadLine(), "v1.07");
}

TEST(HangUp, StopDropsTheLine)
{
    SimulatedUnit unit;
    TestLine line(unit.Ports().File("COM7"));
    unit.Sim().Stop();
    EXPECT_TRUE(WaitForHangUp(line.Fd()));
}

TEST(Transcript, HoldsEveryByteAndSplitsIntoTexts)
{
    PortsDirectory dir;
    SimOptions options;
    options.transcriptFile = dir.File("wire.log");
    Simulator sim(options);
    ASSERT_TRUE(sim.Start());
    TestLine line(sim.DevicePath());
    const std::string sent = "\r\nTERMINAL OFF;ERR?\r\nSN?\n!!READ 0, 2, 1\r\r\n\n*IDN?\r\n\x01\xff junk";
    line.Send(sent);
    ASSERT_TRUE(WaitForTranscript(sim, sent.size()));

    EXPECT_EQ(sim.Transcript(), sent);
    EXPECT_EQ(sim.ReceivedLines(),
              (std::vector<std::string>{"TERMINAL OFF;ERR?", "SN?", "!!READ 0, 2, 1", "*IDN?", "\x01\xff junk"}));
    EXPECT_EQ(sim.CountReceived("SN?"), 1);
    EXPECT_EQ(sim.CountReceived("*IDN?\r\n"), 1);
    EXPECT_EQ(sim.CountReceived("ERR?"), 0);

    std::ifstream in(options.transcriptFile, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), sent);

    sim.ClearTranscript();
    EXPECT_EQ(sim.Transcript(), "");
    line.Send("VER?\r\n");
    ASSERT_TRUE(WaitForTranscript(sim, 6));
    EXPECT_EQ(sim.ReceivedLines(), std::vector<std::string>{"VER?"});
}

// Timing checks only ever put a floor under the time taken: a slow machine cannot fail them.
TEST(Timing, RepliesAreHeldBackByTheDelay)
{
    SimOptions options;
    options.replyDelayMs = 150;
    SimulatedUnit unit(options);
    TestLine line(unit.Ports().File("COM7"));
    const auto start = Clock::now();
    line.Send("VER?\r\n");
    EXPECT_EQ(line.ReadLine(), "v1.07");
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
}

TEST(Timing, PacedLineTakesTheWireTimeBothWays)
{
    SimOptions options;
    options.baud = 9600;
    options.paceAtLineRate = true;
    SimulatedUnit unit(options);
    TestLine line(unit.Ports().File("COM7"), B9600);
    const std::string request = "!!READ 0, 32, 0\r"; // 16 bytes in, 66 out
    const auto start = Clock::now();
    line.Send(request);
    const auto reply = line.ReadLine();
    const auto elapsed = Clock::now() - start;
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 64U);
    const auto wire = std::chrono::microseconds((16 + 65) * 10'000'000LL / 9600);
    EXPECT_GE(elapsed, wire);
}

// Behind a simulated FTDI adapter a reply reaches the line in packets of 62 bytes, and
// a shorter rest only once the adapter's latency timer has run out.
TEST(Timing, AdapterHoldsAShortRestUntilItsLatencyTimerRunsOut)
{
    constexpr int kLatencyMs = 300;
    SimOptions options;
    options.adapterLatencyMs = kLatencyMs;
    SimulatedUnit unit(options);
    TestLine line(unit.Ports().File("COM7"));

    auto start = Clock::now();
    line.Send("VER?\r\n"); // 7 bytes back: all of them a short rest
    EXPECT_EQ(line.ReadLine(), "v1.07");
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kLatencyMs));

    start = Clock::now();
    line.Send("!!READ 0, 32, 0\r"); // 66 bytes back: one whole packet, then 4 held
    pollfd p{line.Fd(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    int first = 0;
    ASSERT_EQ(::ioctl(line.Fd(), FIONREAD, &first), 0);
    EXPECT_EQ(first, 62) << "the whole packet goes at once, the rest waits";
    const auto reply = line.ReadLine();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), 64U);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(kLatencyMs));
}

// A virtual millisecond costs a sliver of real time, but the unit answers in real time:
// a wait on the virtual clock lasts until an answer on its way has reached the line,
// so that a loaded machine never turns a slow answer into a time-out, and it ends
// there, like the system's. Here the exchange takes about 50 ms of wire time, the
// wait's 1000 virtual ms only 20 ms of real time.
TEST(Timing, VirtualClockWaitsForAnAnswerOnItsWay)
{
    SimOptions options;
    options.baud = 1200;
    options.paceAtLineRate = true;
    SimulatedUnit unit(options);
    TestLine line(unit.Ports().File("COM7"), B1200);
    molvex::testing::VirtualPlatform clock;
    const std::uint32_t start = clock.TickCount();
    line.Send("VER?\r");
    clock.WaitReadable(line.Fd(), 1000);
    EXPECT_GT(clock.TickCount() - start, 0U);
    EXPECT_LT(clock.TickCount() - start, 1000U);
    pollfd p{line.Fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 1) << "the wait ran out before the answer came";
    EXPECT_EQ(line.ReadLine(), "v1.07");
}

TEST(PortEntry, RegisteredLinkLeadsToTheDeviceUntilStop)
{
    PortsDirectory dir;
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    const std::string com = dir.File("COM12");

    // A stale link from an earlier run gives way.
    ASSERT_EQ(::symlink("/dev/pts/nonexistent", com.c_str()), 0);
    std::string error;
    ASSERT_TRUE(sim.RegisterPort(dir.Path(), 12, &error)) << error;
    EXPECT_EQ(std::filesystem::read_symlink(com), sim.DevicePath());
    TestLine line(com);
    line.Send("VER?\r\n");
    EXPECT_EQ(line.ReadLine(), "v1.07");

    sim.Stop();
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(com)));
}

TEST(PortEntry, OtherEntriesAndNumbersAreRefused)
{
    PortsDirectory dir;
    Simulator sim;
    std::string error;
    EXPECT_FALSE(sim.RegisterPort(dir.Path(), 3, &error)) << "not started";
    ASSERT_TRUE(sim.Start());

    for (const int number : {0, 256, -1}) {
        EXPECT_FALSE(sim.RegisterPort(dir.Path(), number, &error)) << number;
    }
    const std::string file = dir.File("COM4");
    std::ofstream(file) << "keep";
    EXPECT_FALSE(sim.RegisterPort(dir.Path(), 4, &error));
    EXPECT_NE(error.find("COM4"), std::string::npos) << error;
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "keep");

    // A link someone else has pointed elsewhere since is not ours to remove.
    ASSERT_TRUE(sim.RegisterPort(dir.Path(), 5, &error)) << error;
    const std::string com5 = dir.File("COM5");
    ASSERT_EQ(::unlink(com5.c_str()), 0);
    ASSERT_EQ(::symlink("/dev/null", com5.c_str()), 0);
    sim.Stop();
    EXPECT_EQ(std::filesystem::read_symlink(com5), "/dev/null");
}

int ExclusiveFlag(int fd)
{
    int flag = -1;
    return ::ioctl(fd, TIOCGEXCL, &flag) == 0 ? flag : -1;
}

// On a pseudo-terminal the exclusive flag outlives the descriptor that set it while the
// unit holds the line: a tool that leaves it set locks out its next open (for anyone but
// root). The unit must not lift it, or a close path that forgets it would go unseen.
TEST(ExclusiveUse, FlagLeftSetStaysSet)
{
    SimulatedUnit unit;
    const std::string device = unit.Sim().DevicePath();
    const int tool = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(tool, 0);
    ASSERT_EQ(::flock(tool, LOCK_EX | LOCK_NB), 0) << "the simulator must not hold a lock";
    ASSERT_EQ(::ioctl(tool, TIOCEXCL), 0);
    ::close(tool);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const int again = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (again < 0) {
        EXPECT_EQ(errno, EBUSY); // not root: refused, as the flag says
        return;
    }
    EXPECT_EQ(ExclusiveFlag(again), 1);
    ::ioctl(again, TIOCNXCL);
    ::close(again);
}

// The tool looks for other programs that have the device open; the unit is not one.
TEST(ExclusiveUse, UnitDoesNotKeepTheDeviceOpen)
{
    SimulatedUnit unit;
    struct stat device {};
    ASSERT_EQ(::stat(unit.Sim().DevicePath().c_str(), &device), 0);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        struct stat st {};
        if (::stat(entry.path().c_str(), &st) == 0) {
            EXPECT_FALSE(st.st_rdev == device.st_rdev && S_ISCHR(st.st_mode)) << entry.path();
        }
    }
    // And it still serves a tool that opens the device after it started.
    TestLine line(unit.Sim().DevicePath());
    line.Send("VER?\r\n");
    EXPECT_EQ(line.ReadLine(), "v1.07");
}

TEST(Bounds, RepliesToAToolThatDoesNotReadAreDropped)
{
    SimulatedUnit unit;
    TestLine line(unit.Sim().DevicePath());
    // Far more replies than the terminal and the unit's output queue hold together.
    constexpr std::size_t kQueries = 40000;
    std::string queries;
    for (std::size_t i = 0; i < kQueries; ++i) {
        queries += "VER?\r";
    }
    line.Send(queries);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (unit.Sim().RepliesDropped() == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(unit.Sim().RepliesDropped(), 0U);
    // Once the tool reads again, the unit answers again. Every query was either answered
    // or counted as dropped: read until all the answers are in, however long a loaded
    // machine takes, so that the next reply is the one to the next query.
    std::size_t answered = 0;
    const auto drained = Clock::now() + std::chrono::seconds(20);
    while (answered + unit.Sim().RepliesDropped() < kQueries && Clock::now() < drained) {
        const auto reply = line.ReadLine();
        if (!reply) {
            break;
        }
        ASSERT_EQ(*reply, "v1.07");
        ++answered;
    }
    EXPECT_EQ(answered + unit.Sim().RepliesDropped(), kQueries);
    line.Send("BUILD?\r\n");
    EXPECT_EQ(line.ReadLine(), "1234");
}

TEST(Bounds, TranscriptKeepsTheNewestBytes)
{
    SimulatedUnit unit;
    TestLine line(unit.Sim().DevicePath());
    const std::string noise(std::size_t{3} << 20, 'x');
    line.Send(noise);
    line.Send("\rVER?\r");
    EXPECT_EQ(line.ReadLine(std::chrono::seconds(20)), "v1.07");
    const std::string transcript = unit.Sim().Transcript();
    EXPECT_LE(transcript.size(), std::size_t{2} << 20);
    EXPECT_TRUE(transcript.ends_with("x\rVER?\r"));
    EXPECT_EQ(unit.Sim().TranscriptDropped() + transcript.size(), noise.size() + 6);
}

TEST(PortEntry, EntryOfARunningSimulatorIsNotTaken)
{
    PortsDirectory dir;
    Simulator first;
    Simulator second;
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    std::string error;
    ASSERT_TRUE(first.RegisterPort(dir.Path(), 7, &error)) << error;
    EXPECT_FALSE(second.RegisterPort(dir.Path(), 7, &error));
    EXPECT_NE(error.find("another simulator"), std::string::npos) << error;
    EXPECT_EQ(std::filesystem::read_symlink(dir.File("COM7")), first.DevicePath());

    first.Stop();
    ASSERT_TRUE(second.RegisterPort(dir.Path(), 7, &error)) << error;
    EXPECT_EQ(std::filesystem::read_symlink(dir.File("COM7")), second.DevicePath());
}

} // namespace
} // namespace k410sim::testing
