// The Windows port layer on its own: the causes of a failed open, the port namespace,
// a port that is not open, and the pause that a stop wakes. The wire is tried against
// the simulator by scripts/test-windows.sh.

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "serial/open_error_win.h"
#include "serial/platform.h"
#include "serial/port_namespace.h"
#include "serial/serial_port.h"

namespace molvex {
namespace {

const std::string kPort = "\\\\.\\COM7";

TEST(WindowsOpenCause, EachSystemErrorIsNamedAsOnLinux)
{
    struct Case {
        DWORD error;
        std::string text;
    };
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, "no such device: " + kPort},
        {ERROR_PATH_NOT_FOUND, "no such device: " + kPort},
        {ERROR_SHARING_VIOLATION, kPort + " is held by another program"},
        {ERROR_ACCESS_DENIED,
         "access denied on " + kPort + ": another program has the port open, or this user may not use it"},
        {ERROR_INVALID_FUNCTION, kPort + " is not a serial device"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tty::OpenErrorText(kPort, c.error), c.text) << "error " << c.error;
    }
}

TEST(WindowsOpenCause, AnyOtherErrorInTheSystemsWords)
{
    const std::string text = tty::OpenErrorText(kPort, ERROR_GEN_FAILURE);
    const std::string prefix = "cannot open " + kPort + ": ";
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    EXPECT_GT(text.size(), prefix.size());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << "no line break of the system's text";
}

TEST(WindowsPortNamespace, PortsAreTheDeviceNamespacesComNames)
{
    EXPECT_EQ(NominalPortPath(7), "\\\\.\\COM7");
    EXPECT_EQ(NominalPortPath(12), "\\\\.\\COM12") << "COM10 and above need the prefix";
    EXPECT_EQ(NominalPortPath(255), "\\\\.\\COM255");
    EXPECT_EQ(NominalPortPath(0), "");
    EXPECT_EQ(NominalPortPath(256), "");
    for (const PortEntry& entry : ListPorts()) {
        EXPECT_EQ(entry.devicePath, NominalPortPath(entry.number));
        EXPECT_FALSE(entry.label.empty()) << "every port the system knows has a device object";
    }
}

TEST(WindowsPortNamespace, APortTheSystemDoesNotKnowIsMissingWithItsCause)
{
    // Nothing registers COM254 in the test's prefix.
    EXPECT_EQ(ResolvePort(254), "");
    std::string why;
    EXPECT_FALSE(PortHasDevice(254, &why));
    EXPECT_EQ(why, "no such device: the system has no COM254");
    EXPECT_FALSE(PortHasDevice(256, &why));
    EXPECT_EQ(why, "no port 256: ports are COM1 to COM255");
    CSerialPort port;
    EXPECT_FALSE(port.Open(254, 38400));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.OpenFailure(), "no such device: the system has no COM254");
}

TEST(WindowsSerialPort, AFileIsNotASerialDevice)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "molvex-not-a-port.txt";
    std::ofstream(file) << "x";
    CSerialPort port;
    EXPECT_FALSE(port.OpenDevice(file.string().c_str(), 38400));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.OpenFailure(), file.string() + " is not a serial device");
    std::filesystem::remove(file);
}

TEST(WindowsSerialPort, AClosedPortDoesNothing)
{
    CSerialPort port;
    EXPECT_EQ(port.WriteString("VER?\r\n"), 0);
    EXPECT_FALSE(port.WriteByte('x'));
    EXPECT_EQ(port.BytesWaiting(), 0);
    EXPECT_EQ(port.ReadLine(0), "");
    port.Purge();
    port.Close();
}

TEST(WindowsSerialPort, AClosedPortsLineWaitsOutItsTimeout)
{
    CSerialPort port;
    Platform& system = CurrentPlatform();
    const std::uint32_t start = system.TickCount();
    EXPECT_EQ(port.ReadLine(40), "");
    EXPECT_GE(TicksSince(start, system.TickCount()), 40U);
}

// The system's pause is one wait that raising the token ends, from any thread.
TEST(WindowsPause, RaisingTheTokenEndsAPauseAtOnce)
{
    Platform& system = CurrentPlatform();
    CancelToken token;
    std::uint32_t start = system.TickCount();
    std::jthread raiser([&token] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        token.Raise();
    });
    system.Pause(30000, &token);
    EXPECT_TRUE(token.Raised());
    EXPECT_LT(TicksSince(start, system.TickCount()), 10000U) << "the pause waited for its time, not for the stop";
    raiser.join();

    start = system.TickCount();
    system.Pause(30000, &token);  // already raised
    EXPECT_LT(TicksSince(start, system.TickCount()), 10000U);

    // The token no longer wakes anything once the pause is over: a later pause on a
    // fresh token runs its time.
    CancelToken fresh;
    start = system.TickCount();
    system.Pause(30, &fresh);
    token.Raise();
    EXPECT_GE(TicksSince(start, system.TickCount()), 30U);
}

TEST(WindowsClock, TheTickWrapsLikeGetTickCount)
{
    EXPECT_EQ(TicksSince(0xFFFFFFF0U, 0x10U), 0x20U);
    Platform& system = CurrentPlatform();
    const std::uint32_t a = system.TickCount();
    const std::uint32_t b = static_cast<std::uint32_t>(GetTickCount());
    EXPECT_LT(TicksSince(a, b), 60000U) << "the system platform's tick is GetTickCount's";
}

} // namespace
} // namespace molvex
