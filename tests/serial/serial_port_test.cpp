/*
 * Drives CSerialPort on one end of a pseudo-terminal while the test plays the instrument on the
 * other. The fixture opens the port before each of its tests, on a virtual clock, so time-outs can
 * be measured in ticks without waiting them out in full. Input goes in through PtyPair, which is
 * given the port's descriptor so that the bytes have arrived before the port reads; what the port
 * writes is collected with ReceiveAll. Tests of a closed port and of opening make their own ports.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "serial/serial_port.h"
#include "tests/support/pty_pair.h"
#include "tests/support/ports_directory.h"
#include "tests/support/virtual_platform.h"

namespace molvex {
namespace {

using testing::PtyPair;
using testing::ScopedPlatform;
using testing::VirtualPlatform;

// The port's descriptor, for waiting until sent bytes are visible to it.
class TestPort : public CSerialPort {
public:
    int Fd() const { return m_hPort; }
};

// Members are destroyed in reverse order, so the port goes first, while the pty and the virtual
// clock still exist. A fatal failure in SetUp keeps the test body from running on a closed port.
class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(port.OpenDevice(pty.SlavePath().c_str(), 38400)) << port.OpenFailure(); }

    VirtualPlatform clock;
    ScopedPlatform scoped{clock};
    PtyPair pty;
    TestPort port;
};

TEST_F(SerialPortTest, LineFeedIsLeftQueuedAndDroppedByNextRead)
{
    pty.Send("abc\r\n", port.Fd());
    EXPECT_EQ(port.ReadLine(1000), "abc");
    // The carriage return ended the line; its line feed is still queued, and the next ReadLine
    // drops it rather than returning an empty line or a text that begins with it.
    EXPECT_EQ(port.BytesWaiting(), 1);
    pty.Send("de\r", port.Fd());
    EXPECT_EQ(port.ReadLine(1000), "de");
    EXPECT_EQ(port.BytesWaiting(), 0);
}

TEST_F(SerialPortTest, LineFeedEndsLineWhenAsked)
{
    port.m_lfEndsLine = true;
    pty.Send("ab\ncd\r", port.Fd());
    EXPECT_EQ(port.ReadLine(1000), "ab");
    EXPECT_EQ(port.ReadLine(1000), "cd");
}

TEST_F(SerialPortTest, UnendedLineReturnsWhatArrivedAfterTimeoutCountedFromStart)
{
    pty.Send("abc", port.Fd());
    const auto start = clock.TickCount();
    EXPECT_EQ(port.ReadLine(100), "abc");
    const auto elapsed = clock.TickCount() - start;
    // The wait ends only once the limit has been passed, so the bounds allow up to 9 ticks more.
    EXPECT_GT(elapsed, 100U);
    EXPECT_LT(elapsed, 110U);
}

TEST_F(SerialPortTest, ZeroTimeoutTakesOnlyWhatIsWaiting)
{
    const auto start = clock.TickCount();
    EXPECT_EQ(port.ReadLine(0), "");
    EXPECT_EQ(clock.TickCount(), start);

    pty.Send("xy\r", port.Fd());
    EXPECT_EQ(port.ReadLine(0), "xy");
    pty.Send("zz", port.Fd());
    // A negative time-out acts like zero: what is waiting is returned even without a line end.
    EXPECT_EQ(port.ReadLine(-5), "zz");
}

TEST_F(SerialPortTest, TimeoutSurvivesTickCounterWrap)
{
    // The counter starts 256 ticks before it wraps, so a 500 ms wait ends near 500 - 256 = 244. A
    // deadline compared as a plain number would go wrong here; the unsigned difference still gives
    // the true elapsed time.
    VirtualPlatform nearWrap(0xFFFFFF00U);
    ScopedPlatform wrapScope(nearWrap);
    const auto start = nearWrap.TickCount();
    EXPECT_EQ(port.ReadLine(500), "");
    const std::uint32_t elapsed = nearWrap.TickCount() - start;
    EXPECT_GT(nearWrap.TickCount(), 0U);
    EXPECT_LT(nearWrap.TickCount(), 0x1000U); // wrapped
    EXPECT_GT(elapsed, 500U);
    EXPECT_LT(elapsed, 510U);
}

TEST_F(SerialPortTest, BackToBackWritesArriveWholeDespitePurge)
{
    // Nobody reads the other side between the two texts: a purge that dropped
    // unread output would lose the first.
    const char* first = "DAC 99,0\r\n";
    const char* second = "equip?\r\n";
    EXPECT_EQ(port.WriteString(first), 10);
    port.Purge();
    EXPECT_EQ(port.WriteString(second), 8);
    port.Purge();
    EXPECT_EQ(pty.ReceiveAll(), "DAC 99,0\r\nequip?\r\n");
}

TEST_F(SerialPortTest, PurgeDiscardsStaleInput)
{
    pty.Send("stale\r\n", port.Fd());
    port.Purge();
    EXPECT_EQ(port.BytesWaiting(), 0);
    EXPECT_EQ(port.ReadLine(0), "");
}

TEST_F(SerialPortTest, LineSettingsAre8N1AtTheBaudWithoutFlowControl)
{
    EXPECT_EQ(pty.OutputBaud(), 38400U);
    const unsigned cflag = pty.ControlFlags();
    EXPECT_EQ(cflag & CSIZE, static_cast<unsigned>(CS8));
    EXPECT_EQ(cflag & (PARENB | CSTOPB | CRTSCTS), 0U);
    EXPECT_NE(cflag & CLOCAL, 0U);
}

TEST_F(SerialPortTest, OpenDeviceOnOpenPortKeepsBaud)
{
    // The call succeeds but leaves the open port as it is, so the 9600 is not applied.
    EXPECT_TRUE(port.OpenDevice(pty.SlavePath().c_str(), 9600));
    EXPECT_EQ(pty.OutputBaud(), 38400U);
}

TEST_F(SerialPortTest, SecondOpenerIsRefused)
{
    CSerialPort other;
    EXPECT_FALSE(other.OpenDevice(pty.SlavePath().c_str(), 38400));
    EXPECT_FALSE(other.IsOpen());
    port.Close();
    EXPECT_TRUE(other.OpenDevice(pty.SlavePath().c_str(), 38400));
}

TEST_F(SerialPortTest, HangUpClosesPortOnRead)
{
    pty.HangUp();
    EXPECT_EQ(port.ReadLine(50), "");
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.PortNumber(), 0);
    // The port is closed by now, so nothing counts as sent; a write that itself finds the hang-up
    // still returns the full count.
    EXPECT_EQ(port.WriteString("x"), 0);
}

TEST_F(SerialPortTest, HangUpClosesPortOnWrite)
{
    pty.HangUp();
    EXPECT_EQ(port.WriteString("abc"), 3); // writes never report failure: the count asked for
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.ReadLine(0), "");
}

// Writes everything to the master as the port makes room for it.
void Feed(int master, const std::string& bytes)
{
    // One write may take only part of the bytes, so the loop goes on from done; five seconds
    // without room end it.
    std::size_t done = 0;
    while (done < bytes.size()) {
        pollfd p{master, POLLOUT, 0};
        if (poll(&p, 1, 5000) <= 0) {
            return;
        }
        const ssize_t n = write(master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        }
    }
}

TEST_F(SerialPortTest, DeafLineEndsTheTextAtTheFirstByteThatCannotGo)
{
    // Nobody reads the other side: once the terminal's buffer is full, one byte waits
    // its second and the rest of the text is not tried.
    const std::string text(1 << 20, 'x');
    const auto start = clock.TickCount();
    // The count asked for is returned although not all of it was sent. The virtual second is spent
    // once; with one for each byte left over, the elapsed time would be far above 1100.
    EXPECT_EQ(port.Write(text.data(), static_cast<std::int32_t>(text.size())), static_cast<std::int32_t>(text.size()));
    const auto elapsed = clock.TickCount() - start;
    EXPECT_GE(elapsed, 1000U);
    EXPECT_LT(elapsed, 1100U);
    EXPECT_TRUE(port.IsOpen());
    EXPECT_LT(pty.ReceiveAll(20).size(), text.size());
}

TEST_F(SerialPortTest, OverlongLineIsCutAndItsRestDropped)
{
    const std::string flood(3 * kMaxReplyLineLength + 17, 'x');
    // The flood can exceed what the terminal buffers, so it is fed from a thread while ReadLine
    // empties the other end.
    std::thread feeder(Feed, pty.Master(), flood + "\rok\r");
    const std::string first = port.ReadLine(60000);
    const std::string second = port.ReadLine(60000);
    feeder.join();
    EXPECT_EQ(first, std::string(kMaxReplyLineLength, 'x'));
    EXPECT_EQ(second, "ok");
}

TEST_F(SerialPortTest, RestOfACutLineStaysDroppedAfterTheTimeout)
{
    std::thread feeder(Feed, pty.Master(), std::string(kMaxReplyLineLength + 100, 'x'));
    feeder.join();
    // The terminal hands the flood over as the port reads it, in its own time: the cut
    // line may need longer than 100 virtual (2 real) ms to arrive on a loaded machine.
    EXPECT_EQ(port.ReadLine(60000), std::string(kMaxReplyLineLength, 'x'));
    // The cut line has had no carriage return yet, so the 100 leftover bytes and "tail" still
    // belong to it and are dropped; "ok" is the first new line.
    pty.Send("tail\rok\r", port.Fd());
    EXPECT_EQ(port.ReadLine(100), "ok");
}

TEST_F(SerialPortTest, EmptyTextSendsNothing)
{
    EXPECT_EQ(port.WriteString(""), 0);
    EXPECT_EQ(pty.ReceiveAll(20), "");
}

TEST_F(SerialPortTest, TraceLines)
{
    // The fixture opened the port without tracing; reopening it with m_trace set puts the opening
    // into the trace, while this Close leaves no line.
    port.Close();
    port.m_trace = true;
    ASSERT_TRUE(port.OpenDevice(pty.SlavePath().c_str(), 38400));
    port.WriteString("VER?\n");
    pty.Send("v1.07\r", port.Fd());
    port.ReadLine(100);
    port.Close();
    const std::vector<std::string> expected = {
        pty.SlavePath() + " opened.\r\n",
        "Send: VER?\n\r\n",
        "Receive: v1.07\r\n",
        "COM port closed.\r\n",
    };
    EXPECT_EQ(clock.DebugLines(), expected);
}

TEST(SerialPortClosedTest, EverythingIsZeroOrEmpty)
{
    VirtualPlatform clock;
    ScopedPlatform scoped(clock);
    CSerialPort port;
    char buffer[4];
    EXPECT_EQ(port.Write("ab", 2), 0);
    EXPECT_EQ(port.WriteString("ab"), 0);
    EXPECT_FALSE(port.WriteByte('a'));
    EXPECT_EQ(port.BytesWaiting(), 0);
    EXPECT_EQ(port.ReadAvailable(buffer, 4, 50), 0);
    port.Purge();
    port.Close();

    const auto start = clock.TickCount();
    EXPECT_EQ(port.ReadLine(200), "");
    EXPECT_GT(clock.TickCount() - start, 200U); // waits out its time-out
    EXPECT_TRUE(clock.DebugLines().empty());
}

TEST(SerialPortOpenTest, PortNumberGoesThroughNamespace)
{
    testing::PortsDirectory ports;
    PtyPair pty;
    ASSERT_EQ(symlink(pty.SlavePath().c_str(), ports.File("COM12").c_str()), 0);

    CSerialPort port;
    // COM3 has no entry in the directory, so Open fails and leaves the port closed.
    EXPECT_FALSE(port.Open(3, 38400));
    EXPECT_FALSE(port.IsOpen());

    ASSERT_TRUE(port.Open(12, 38400));
    EXPECT_EQ(port.PortNumber(), 12);
    port.WriteString("hello\r");
    EXPECT_EQ(pty.ReceiveAll(), "hello\r");
    port.Close();
    EXPECT_EQ(port.PortNumber(), 0);
}

TEST(SerialPortOpenTest, UnsupportedBaudFailsAndLeavesPortClosed)
{
    PtyPair pty;
    CSerialPort port;
    EXPECT_FALSE(port.OpenDevice(pty.SlavePath().c_str(), 12345));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(port.OpenDevice(pty.SlavePath().c_str(), 9600)); // nothing was left held
}

} // namespace
} // namespace molvex
