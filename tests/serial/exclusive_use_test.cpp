// Who may have the line: the causes a port names when it cannot be opened, and the
// conventions that keep two programs (root's included) off one device.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "serial/device_users_linux.h"
#include "serial/serial_port.h"
#include "serial/tty_device.h"
#include "serial/uucp_lock.h"
#include "serial/uucp_lock_linux.h"
#include "tests/support/file_text.h"
#include "tests/support/ports_directory.h"
#include "tests/support/pty_pair.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/sim_fixture.h"

namespace molvex {
namespace {

namespace fs = std::filesystem;
using testing::PortsDirectory;
using testing::ReadFile;
using testing::PtyPair;

// The exclusive flag of the device at `path` as another opener sees it: 1 set, 0 clear;
// -1 when the open is refused (not root: refused exactly because the flag is set).
int ExclusiveFlag(const std::string& path)
{
    // O_NOCTTY keeps this look from giving the test program a controlling terminal, and O_NONBLOCK
    // keeps the open from waiting for a carrier.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    // Stays -1 if the ioctl fails, so an unreadable flag never passes for a clear one.
    int flag = -1;
    ::ioctl(fd, TIOCGEXCL, &flag);
    ::close(fd);
    return flag;
}

// A program that holds `path` open (as its standard input) and asks for no lock.
class Holder {
public:
    explicit Holder(const std::string& path) : Holder(std::vector<std::string>{path}) {}
    // The first device as standard input, the others at the descriptors they open on.
    explicit Holder(const std::vector<std::string>& paths)
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            for (std::size_t i = 0; i < paths.size(); ++i) {
                const int fd = ::open(paths[i].c_str(), O_RDWR | O_NOCTTY);
                if (i == 0) {
                    ::dup2(fd, STDIN_FILENO);
                }
            }
            ::execlp("sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Until the exec is done the child still carries this program's name.
        for (int i = 0; i < 500 && ReadFile("/proc/" + std::to_string(pid_) + "/comm") != "sleep\n"; ++i) {
            ::usleep(2000);
        }
    }
    ~Holder() { Stop(); }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
    pid_t Pid() const { return pid_; }
    void Stop()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
};

// A process id that is certainly not running: a child that has ended and been reaped.
pid_t DeadPid()
{
    // The child has to be reaped as well as ended, since a zombie still keeps its pid and would
    // look alive to a signal-0 probe.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    ::waitpid(pid, nullptr, 0);
    return pid;
}

// Lock files go to a folder of the test's own.
class LockDirTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        lockDir = ports.File("locks");
        fs::create_directory(lockDir);
        useLockDir.emplace(kLockDirEnvVar, lockDir);
    }
    std::vector<std::string> LockFiles() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(lockDir)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    PortsDirectory ports;
    std::string lockDir;
    std::optional<testing::ScopedVariable> useLockDir;
};

struct CauseCase {
    const char* name;
    std::function<void(const PortsDirectory&)> make; // puts something (or nothing) at COM8
    const char* cause;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct's raw bytes.
void PrintTo(const CauseCase& c, std::ostream* os)
{
    *os << c.name;
}

// LockDirTest already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class OpenCauseTest : public LockDirTest, public ::testing::WithParamInterface<CauseCase> {};

TEST_P(OpenCauseTest, FailedOpenNamesItsCause)
{
    // Runs after SetUp, so the ports folder and the lock folder are both in place when the case
    // prepares its COM8.
    GetParam().make(ports);
    CSerialPort port;
    EXPECT_FALSE(port.Open(8, 38400));
    EXPECT_FALSE(port.IsOpen());
    // Only a part of the message is compared, because the rest can hold paths that differ from run
    // to run.
    EXPECT_NE(port.OpenFailure().find(GetParam().cause), std::string::npos) << port.OpenFailure();
    EXPECT_TRUE(LockFiles().empty());
}

// An ASSERT needs a function returning void and leaves only this helper: a failed link is
// reported, but the calling test goes on.
void LinkTo(const PortsDirectory& ports, const std::string& target)
{
    ASSERT_EQ(::symlink(target.c_str(), ports.File("COM8").c_str()), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, OpenCauseTest,
    ::testing::Values(
        CauseCase{"NoEntry", [](const PortsDirectory&) {}, "no such device: no entry COM8 in "},
        CauseCase{"DanglingLink", [](const PortsDirectory& p) { LinkTo(p, p.File("gone")); }, "a dangling link"},
        CauseCase{"Directory", [](const PortsDirectory& p) { LinkTo(p, p.Path()); }, "it is a directory"},
        CauseCase{"Fifo", [](const PortsDirectory& p) { ASSERT_EQ(::mkfifo(p.File("COM8").c_str(), 0600), 0); },
                  "it is a FIFO"},
        CauseCase{"RegularFile", [](const PortsDirectory& p) { std::ofstream(p.File("COM8")) << "x"; },
                  "it is a regular file"},
        CauseCase{"NotATerminal", [](const PortsDirectory& p) { LinkTo(p, "/dev/null"); },
                  "COM8 is not a serial device"},
        CauseCase{"PortsNotAFolder",
                  [](const PortsDirectory& p) {
                      // Here the ports folder itself is a regular file, so the search fails before
                      // any COM8 entry can matter.
                      std::ofstream(p.File("file")) << "x";
                      ::setenv("MOLVEX_PORTS", p.File("file").c_str(), 1);
                  },
                  "/file is not a readable folder"}),
    [](const auto& param) { return std::string(param.param.name); });

class ExclusiveUseTest : public LockDirTest {
protected:
    // Worked out at each call, since the path depends on the variable that SetUp sets.
    std::string LockFile() const { return UucpLock::LockPathFor(pty.SlavePath()); }

    PtyPair pty;
};

// The holder leaves no lock file and no exclusive flag, so neither can give it away. The refused
// open must leave both as they were, and the same port object must open, with its failure text
// cleared, once the holder is gone.
TEST_F(ExclusiveUseTest, ProgramHoldingTheDeviceWithoutALockIsNamed)
{
    Holder holder(pty.SlavePath());
    CSerialPort port;
    EXPECT_FALSE(port.OpenDevice(pty.SlavePath().c_str(), 38400));
    EXPECT_NE(port.OpenFailure().find("held by another program: pid " + std::to_string(holder.Pid()) + " (sleep)"),
              std::string::npos)
        << port.OpenFailure();
    EXPECT_TRUE(LockFiles().empty());
    EXPECT_EQ(ExclusiveFlag(pty.SlavePath()), 0);

    holder.Stop();
    EXPECT_TRUE(port.OpenDevice(pty.SlavePath().c_str(), 38400)) << port.OpenFailure();
    EXPECT_EQ(port.OpenFailure(), "");
}

// One look for several devices, as the units of a batch share, by one thread or shared
// out among several: each held device with its own holder, one program holding two of
// them included, the lower pid of two holders of one device, and none for a free one.
TEST_F(ExclusiveUseTest, OneLookNamesTheHolderOfEachDevice)
{
    std::vector<PtyPair> ptys(4);
    Holder both({ptys[0].SlavePath(), ptys[1].SlavePath()});
    Holder one(ptys[2].SlavePath());
    Holder other(ptys[2].SlavePath());
    std::vector<dev_t> devices;
    for (const PtyPair& each : ptys) {
        struct stat st {};
        ASSERT_EQ(::stat(each.SlavePath().c_str(), &st), 0);
        devices.push_back(st.st_rdev);
    }
    const std::vector<pid_t> holders{both.Pid(), both.Pid(), std::min(one.Pid(), other.Pid())};
    for (const unsigned threads : {1U, 2U, 8U, 0U}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const std::map<dev_t, DeviceUser> users = FindOtherUsers(devices, threads);
        for (std::size_t i = 0; i < holders.size(); ++i) {
            ASSERT_TRUE(users.contains(devices[i])) << ptys[i].SlavePath();
            EXPECT_EQ(users.at(devices[i]).pid, holders[i]);
            EXPECT_EQ(users.at(devices[i]).name, "sleep");
        }
        EXPECT_FALSE(users.contains(devices[3]));
    }
}

// The units of a batch open at the same moment and share their looks for other users:
// each held device is still refused with its own holder, and a free one opens.
TEST_F(ExclusiveUseTest, OpensAtOnceEachNameTheirOwnHolder)
{
    std::vector<PtyPair> ptys(4);
    Holder both({ptys[0].SlavePath(), ptys[1].SlavePath()});
    Holder one(ptys[2].SlavePath());
    const std::vector<pid_t> holders{both.Pid(), both.Pid(), one.Pid(), 0};
    std::vector<CSerialPort> links(ptys.size());
    std::vector<int> opened(ptys.size());
    {
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < ptys.size(); ++i) {
            threads.emplace_back([&, i] { opened[i] = links[i].OpenDevice(ptys[i].SlavePath().c_str(), 38400); });
        }
        for (std::thread& t : threads) {
            t.join();
        }
    }
    for (std::size_t i = 0; i < ptys.size(); ++i) {
        SCOPED_TRACE(ptys[i].SlavePath());
        if (holders[i] == 0) {
            EXPECT_TRUE(opened[i]) << links[i].OpenFailure();
            continue;
        }
        EXPECT_FALSE(opened[i]);
        EXPECT_NE(links[i].OpenFailure().find("held by another program: pid " + std::to_string(holders[i]) +
                                              " (sleep)"),
                  std::string::npos)
            << links[i].OpenFailure();
    }
}

// The lock file then names this very process, so finding our own pid in it must not count as leave
// to open the device again.
TEST_F(ExclusiveUseTest, SecondPortOfThisProgramIsRefused)
{
    CSerialPort first;
    ASSERT_TRUE(first.OpenDevice(pty.SlavePath().c_str(), 38400));
    CSerialPort second;
    EXPECT_FALSE(second.OpenDevice(pty.SlavePath().c_str(), 38400));
    EXPECT_NE(second.OpenFailure().find("is held by another program"), std::string::npos) << second.OpenFailure();
    // The refused open takes nothing from the holder.
    EXPECT_TRUE(fs::exists(LockFile()));
}

TEST_F(ExclusiveUseTest, LockFileHoldsOurPidWhileOpen)
{
    EXPECT_EQ(fs::path(LockFile()).parent_path(), fs::path(lockDir));
    EXPECT_EQ(fs::path(LockFile()).filename().string().rfind("LCK..pts_", 0), 0U) << LockFile();
    CSerialPort port;
    ASSERT_TRUE(port.OpenDevice(pty.SlavePath().c_str(), 38400));
    char expected[16];
    std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(::getpid()));
    EXPECT_EQ(ReadFile(LockFile()), expected);
    EXPECT_EQ(LockFiles().size(), 1U); // nothing left over from writing it
    port.Close();
    EXPECT_TRUE(LockFiles().empty());
}

TEST_F(ExclusiveUseTest, LiveLockRefusesAndStaleLockIsTakenOver)
{
    std::ofstream(LockFile()) << "         1\n"; // init is always alive
    CSerialPort port;
    EXPECT_FALSE(port.OpenDevice(pty.SlavePath().c_str(), 38400));
    EXPECT_NE(port.OpenFailure().find("held by another program: pid 1"), std::string::npos) << port.OpenFailure();
    EXPECT_EQ(ReadFile(LockFile()), "         1\n");
    EXPECT_EQ(ExclusiveFlag(pty.SlavePath()), 0);

    char stale[16];
    std::snprintf(stale, sizeof stale, "%10d\n", static_cast<int>(DeadPid()));
    std::ofstream(LockFile(), std::ios::trunc) << stale;
    ASSERT_TRUE(port.OpenDevice(pty.SlavePath().c_str(), 38400)) << port.OpenFailure();
    char ours[16];
    std::snprintf(ours, sizeof ours, "%10d\n", static_cast<int>(::getpid()));
    EXPECT_EQ(ReadFile(LockFile()), ours);
}

TEST_F(ExclusiveUseTest, EveryClosePathLiftsTheFlagAndRemovesTheLock)
{
    {
        CSerialPort port;
        ASSERT_TRUE(port.OpenDevice(pty.SlavePath().c_str(), 38400));
        // Root may open a device despite its exclusive flag and so reads 1; anyone else is refused
        // and gets -1.
        EXPECT_EQ(ExclusiveFlag(pty.SlavePath()), ::geteuid() == 0 ? 1 : -1);
        port.Close();
        EXPECT_EQ(ExclusiveFlag(pty.SlavePath()), 0) << "Close";
        EXPECT_TRUE(LockFiles().empty());

        // Left open on purpose, so that the destructor at the end of the block has to do the
        // cleaning up.
        ASSERT_TRUE(port.OpenDevice(pty.SlavePath().c_str(), 38400));
    }
    EXPECT_EQ(ExclusiveFlag(pty.SlavePath()), 0) << "destruction";
    EXPECT_TRUE(LockFiles().empty());

    // Half-way: the line is claimed, then the rate is refused.
    CSerialPort port;
    EXPECT_FALSE(port.OpenDevice(pty.SlavePath().c_str(), 12345));
    EXPECT_NE(port.OpenFailure().find("12345 baud"), std::string::npos) << port.OpenFailure();
    EXPECT_EQ(ExclusiveFlag(pty.SlavePath()), 0) << "failed open";
    EXPECT_TRUE(LockFiles().empty());
}

TEST_F(ExclusiveUseTest, HangUpRemovesTheLock)
{
    CSerialPort port;
    ASSERT_TRUE(port.OpenDevice(pty.SlavePath().c_str(), 38400));
    pty.HangUp();
    // Nobody calls Close in this test: by the time the read returns empty, the port must have
    // closed itself and dropped its lock.
    EXPECT_EQ(port.ReadLine(50), "");
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(LockFiles().empty());
}

// Through the simulated unit, which keeps no descriptor of the device and lifts no flag.
TEST_F(ExclusiveUseTest, SimulatedUnitSeesTheFlagLiftedAfterClose)
{
    testing::SimulatedUnit unit;
    const std::string device = unit.Sim().DevicePath();
    CSerialPort port;
    ASSERT_TRUE(port.Open(unit.Port(), 38400)) << port.OpenFailure();
    port.WriteString("VER?\r\n");
    EXPECT_EQ(port.ReadLine(2000), "v1.07");
    port.Close();
    EXPECT_EQ(ExclusiveFlag(device), 0);
    ASSERT_TRUE(port.Open(unit.Port(), 38400)) << port.OpenFailure();
}

TEST(UucpLockDefault, LockDirectoryIsVarLock)
{
    const testing::ScopedVariable noLockDir(kLockDirEnvVar, std::nullopt);
    PtyPair pty;
    const std::string lockFile = UucpLock::LockPathFor(pty.SlavePath());
    EXPECT_EQ(fs::path(lockFile).parent_path(), fs::path(kDefaultLockDir));
    if (::access(kDefaultLockDir, W_OK) == 0) {
        CSerialPort port;
        ASSERT_TRUE(port.OpenDevice(pty.SlavePath().c_str(), 38400));
        EXPECT_TRUE(fs::exists(lockFile));
        port.Close();
        EXPECT_FALSE(fs::exists(lockFile));
    }
}

// The operator's own terminal is never taken for a serial line, whatever name leads to
// it; run in a child whose controlling terminal is a fresh pseudo-terminal.
TEST(ControllingTerminal, IsRefusedByEveryNameAndLeftAsItWas)
{
    PtyPair pty;
    PortsDirectory ports;
    const std::string link = ports.File("COM9");
    ASSERT_EQ(::symlink(pty.SlavePath().c_str(), link.c_str()), 0);
    const unsigned baudBefore = pty.OutputBaud();
    const std::vector<std::string> names{"/dev/tty", pty.SlavePath(), link};

    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        // A new session whose controlling terminal is the pseudo-terminal.
        ::setsid();
        const int own = ::open(pty.SlavePath().c_str(), O_RDWR);
        ::ioctl(own, TIOCSCTTY, 0);
        std::string lines;
        for (const std::string& name : names) {
            UucpLock lock;
            std::string why;
            const int fd = tty::OpenExclusive(name.c_str(), 9600, lock, &why);
            lines += (fd < 0 ? "refused: " : "opened: ") + why + "\n";
        }
        (void)!::write(report[1], lines.data(), lines.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string lines;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) {
        lines.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::string expected;
    for (const std::string& name : names) {
        expected +=
            "refused: " + name + " is this program's own terminal (its controlling terminal), not a serial line\n";
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(pty.OutputBaud(), baudBefore); // its settings untouched
}

} // namespace
} // namespace molvex
