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
#include "util/platform.h"
#include "serial/port_description.h"
#include "serial/port_namespace.h"
#include "serial/serial_port.h"

namespace molvex {
namespace {

// Checks the texts and values that the Windows port layer gives when no serial hardware is
// attached. System error codes, port numbers and registry entries go in, and the paths and
// messages that come out are mostly compared whole, so a change of wording has to be made here
// too. An open that fails is followed from the port number to the cause kept in the port object.
// The pause and timeout tests measure with the platform's own tick and leave wide margins for a
// slow machine. The latency test writes an adapter into the registry of the local machine and
// removes it at the end.
const std::string kPort = "\\\\.\\COM7";

TEST(WindowsOpenCause, EachSystemErrorIsNamedAsOnLinux)
{
    struct Case {
        DWORD error;
        std::string text;
    };
    // Two codes share the text for a missing device. Windows reports ERROR_ACCESS_DENIED for a COM
    // port that is already open as well as for missing rights, so that text has to name both
    // causes.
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
    // ERROR_GEN_FAILURE has no text of its own above, so it takes the general path: the prefix,
    // then the system's message.
    const std::string text = tty::OpenErrorText(kPort, ERROR_GEN_FAILURE);
    const std::string prefix = "cannot open " + kPort + ": ";
    ASSERT_TRUE(text.starts_with(prefix)) << text;
    EXPECT_GT(text.size(), prefix.size());
    // Messages from Windows normally end in a line break, which would split a log line or a status
    // text.
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << "no line break of the system's text";
}

TEST(WindowsPortNamespace, PortsAreTheDeviceNamespacesComNames)
{
    // In plain characters this is \\.\COM7. The valid numbers run from 1 to 255, and the numbers
    // just outside, 0 and 256, give an empty path.
    EXPECT_EQ(NominalPortPath(7), "\\\\.\\COM7");
    EXPECT_EQ(NominalPortPath(12), "\\\\.\\COM12") << "COM10 and above need the prefix";
    EXPECT_EQ(NominalPortPath(255), "\\\\.\\COM255");
    EXPECT_EQ(NominalPortPath(0), "");
    EXPECT_EQ(NominalPortPath(256), "");
    // On a machine without ports the list may be empty, and then the loop checks nothing.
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
    // 254 is a valid number without a device, while 256 is no port number at all, and the two get
    // different texts. The second call replaces the text of the first.
    EXPECT_FALSE(PortHasDevice(254, &why));
    EXPECT_EQ(why, "no such device: the system has no COM254");
    EXPECT_FALSE(PortHasDevice(256, &why));
    EXPECT_EQ(why, "no port 256: ports are COM1 to COM255");
    CSerialPort port;
    // The port object keeps the cause that PortHasDevice gives, so a caller can show it after Open
    // has returned false.
    EXPECT_FALSE(port.Open(254, 38400));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.OpenFailure(), "no such device: the system has no COM254");
}

TEST(WindowsSerialPort, AFileIsNotASerialDevice)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "molvex-not-a-port.txt";
    std::ofstream(file) << "x";
    CSerialPort port;
    // OpenDevice takes a path, so no port number is looked up. Windows can open an ordinary file,
    // which is why being openable is not enough to be taken for a port.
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
    // Nothing to compare for these two: they must simply return on a port that was never opened.
    port.Purge();
    port.Close();
}

TEST(WindowsSerialPort, AClosedPortsLineWaitsOutItsTimeout)
{
    CSerialPort port;
    Platform& system = CurrentPlatform();
    const std::uint32_t start = system.TickCount();
    // A closed port still uses up the time it was given, so a caller that reads in a loop does not
    // spin.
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
    // The pause asks for 30 s and the token is raised after about 20 ms. The limit of 10 s tells
    // the two apart even on a busy machine. Raising the token before the pause has begun gives the
    // same result.
    EXPECT_LT(TicksSince(start, system.TickCount()), 10000U) << "the pause waited for its time, not for the stop";
    raiser.join();

    start = system.TickCount();
    system.Pause(30000, &token); // already raised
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
    // The unsigned difference carries over the wrap: 16 ticks up to zero and 16 after it make
    // 0x20, which is 32.
    EXPECT_EQ(TicksSince(0xFFFFFFF0U, 0x10U), 0x20U);
    Platform& system = CurrentPlatform();
    // Taken in this order on purpose. If b were one tick before a, the unsigned difference would
    // be 0xFFFFFFFF and not a small number.
    const std::uint32_t a = system.TickCount();
    const std::uint32_t b = static_cast<std::uint32_t>(GetTickCount());
    EXPECT_LT(TicksSince(a, b), 60000U) << "the system platform's tick is GetTickCount's";
}

// The FTDI driver's latency timer, planted where the driver keeps it: above 2 ms the
// port is named with what it costs and where an administrator sets it.
TEST(WindowsPortLatency, AnFtdiAdapterThatHoldsRepliesBackIsNamed)
{
    const std::wstring adapter = L"SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+TEST7A";
    const std::wstring parameters = adapter + L"\\0000\\Device Parameters";
    struct Case {
        DWORD ms;
        std::string note;
    };
    // The cases stand on both sides of the limit: 3 ms is reported and 2 ms is not. The added time
    // grows with the timer, and both figures fit about 70 short replies a run: 70 times 16 ms is
    // 1.12 s, and 70 times 3 ms is 0.21 s.
    const Case cases[] = {
        {16, "COM7 is an FTDI adapter whose latency timer is 16 ms: it holds every short reply back that long, about "
             "1.1 s more on a factory run; an administrator sets LatencyTimer to 1 in "
             "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+TEST7A\\0000\\Device "
             "Parameters (Device Manager: the port's Properties, Port Settings, Advanced, Latency Timer) and plugs the "
             "adapter in again"},
        {3, "COM7 is an FTDI adapter whose latency timer is 3 ms: it holds every short reply back that long, about "
            "0.2 s more on a factory run; an administrator sets LatencyTimer to 1 in "
            "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Enum\\FTDIBUS\\VID_0403+PID_6001+TEST7A\\0000\\Device "
            "Parameters (Device Manager: the port's Properties, Port Settings, Advanced, Latency Timer) and plugs the "
            "adapter in again"},
        {2, ""},
        {1, ""},
    };
    for (const Case& c : cases) {
        HKEY key = nullptr;
        // From the second case on this opens the key that is already there, and the values below
        // are overwritten.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, parameters.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        const wchar_t port[] = L"COM7";
        // sizeof counts the closing null, as REG_SZ data should: five wide characters, 10 bytes.
        RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(port), sizeof port);
        RegSetValueExW(key, L"LatencyTimer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.ms), sizeof c.ms);
        RegCloseKey(key);
        EXPECT_EQ(PortLatencyNote(7), c.note) << c.ms << " ms";
        EXPECT_EQ(PortLatencyNote(8), "") << "another port's adapter";
    }
    // A plain key delete fails while there are subkeys, so the whole tree below the adapter goes.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, adapter.c_str());
    EXPECT_EQ(PortLatencyNote(7), "") << "no such adapter";
}

TEST(WindowsPortAtBusPlace, SocketsAreNotToldApart)
{
    std::string error;
    EXPECT_EQ(PortAtBusPlace("1-1.3", &error), std::nullopt);
    EXPECT_EQ(error,
              "USB socket 1-1.3: sockets are told apart on Linux only; on Windows name the slot by its COM port");
}

} // namespace
} // namespace molvex
