// The k410-sim program as a user runs it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "instrument/ee_backup_text.h"
#include "tests/support/sim_fixture.h"
#include "tests/sim/test_line.h"

// POSIX leaves the declaration of environ to the program that uses it.
extern char** environ;

namespace k410sim::testing {
namespace {

using molvex::testing::PortsDirectory;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A running k410-sim with its standard output and error on pipes.
class Program {
public:
    // `ports`: the MOLVEX_PORTS value; nullopt leaves it out of the environment.
    Program(const std::vector<std::string>& args, const std::optional<std::string>& ports)
    {
        int out[2];
        int err[2];
        // O_CLOEXEC keeps these four descriptors out of this child and of others started later;
        // the copies made by dup2 below do not inherit the flag. A stray copy of a write end would
        // keep Errors from meeting end of file for as long as it stayed open.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            // The test process may have a MOLVEX_PORTS of its own, so it is dropped and only the
            // argument decides. The 13 characters include the equals sign, so a longer name with
            // the same beginning is kept.
            if (std::strncmp(*e, "MOLVEX_PORTS=", 13) != 0) {
                env.emplace_back(*e);
            }
        }
        if (ports) {
            env.push_back("MOLVEX_PORTS=" + *ports);
        }
        std::vector<std::string> argv{K410_SIM_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        // The pointers refer into the strings themselves, so argv and env must not change before
        // posix_spawn has returned. The closing null ends the array, as exec expects.
        const auto pointers = [](std::vector<std::string>& texts) {
            std::vector<char*> p;
            for (auto& t : texts) {
                p.push_back(t.data());
            }
            p.push_back(nullptr);
            return p;
        };
        auto argp = pointers(argv);
        auto envp = pointers(env);
        const int rc = ::posix_spawn(&pid_, K410_SIM_PATH, &actions, nullptr, argp.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        // Only the child holds the write ends now, so reads here meet end of file once it has
        // ended.
        out_ = out[0];
        err_ = err[0];
        // posix_spawn returns the error number instead of setting errno. pid_ is reset because its
        // value is unspecified after a failure.
        if (rc != 0) {
            ADD_FAILURE() << "posix_spawn: " << std::strerror(rc);
            pid_ = -1;
        }
    }

    ~Program()
    {
        // Wait sets pid_ to -1 once it has collected the program, so only one not yet collected is
        // killed here, and a process number that may since have been reused is left alone.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The first line of standard output, without its line end.
    std::optional<std::string> FirstLine()
    {
        // Reads one byte at a time so that nothing after the line feed is taken from the pipe.
        // Gives nullopt when the output ends before a line feed or five seconds pass; a partial
        // line is thrown away.
        std::string text;
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (Clock::now() < deadline) {
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            char c = 0;
            if (::read(out_, &c, 1) != 1) {
                return std::nullopt;
            }
            if (c == '\n') {
                return text;
            }
            text += c;
        }
        return std::nullopt;
    }

    // Exit status once the program has ended by itself or after `signal`; -1 when it did not end.
    int Wait(int signal = 0)
    {
        if (signal != 0) {
            ::kill(pid_, signal);
        }
        // Polled: waitpid cannot wait with a time-out.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (Clock::now() < deadline) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                // A death by signal is reported as a shell would, 128 plus its number: SIGKILL, 9,
                // gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(2000);
        }
        // pid_ is kept, so the destructor kills the program that would not end.
        return -1;
    }

    // Does not wait for the effect; follow it with WaitForError before relying on it. The program
    // must not have been collected by Wait yet.
    void Signal(int signal) { ::kill(pid_, signal); }

    // Reads standard error until `text` has come; what was read stays for Errors.
    bool WaitForError(const std::string& text)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        // The whole of errors_ is searched, so a text split between two reads is found, and so is
        // one that came along during an earlier call.
        while (errors_.find(text) == std::string::npos && Clock::now() < deadline) {
            pollfd p{err_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            char buffer[512];
            const ssize_t n = ::read(err_, buffer, sizeof buffer);
            if (n <= 0) {
                return false;
            }
            errors_.append(buffer, static_cast<std::size_t>(n));
        }
        return errors_.find(text) != std::string::npos;
    }

    // Reads to end of file, so call it after Wait has seen the program end; earlier it would
    // block. The text that WaitForError took from the pipe comes first.
    std::string Errors()
    {
        std::string text = std::move(errors_);
        errors_.clear();
        char buffer[512];
        ssize_t n = 0;
        while ((n = ::read(err_, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string errors_; // read by WaitForError, not yet given out
};

// Looks at the entry itself without following it, so a link whose device is gone still counts as
// present.
bool Exists(const std::string& path)
{
    return fs::exists(fs::symlink_status(path));
}

TEST(Program, ServesAsComPortUntilTerminated)
{
    PortsDirectory dir;
    const std::string ee = dir.File("unit.ee");
    const std::string wire = dir.File("wire.log");
    Program sim({"--com", "9", "--ee", ee, "--transcript", wire, "--stray-lines", "1", "--version", "v1.10"},
                dir.Path());
    const auto device = sim.FirstLine();
    ASSERT_TRUE(device);
    const std::string com = dir.File("COM9");
    EXPECT_EQ(fs::read_symlink(com), *device);
    {
        TestLine line(com);
        line.Send("\r\nTERMINAL OFF;ERR?\r\n*IDN?\r\n!!WRITE 208, 90, 1;ERR?\r");
        // The one stray line comes ahead of the replies. *IDN? then shows the version given on the
        // command line.
        EXPECT_EQ(line.ReadLine(), "STRAY 1");
        EXPECT_EQ(line.ReadLine(), "0,\"No error\"");
        EXPECT_EQ(line.ReadLine(), "Molvex Instruments,K410,SN-000001,v1.10");
        EXPECT_EQ(line.ReadLine(), "0,\"No error\"");
    }
    EXPECT_EQ(sim.Wait(SIGTERM), 0);
    EXPECT_FALSE(Exists(com));
    // Bank 1 has 368 cells and starts at byte 404, which makes 772 in all, so its cell 208 lies at
    // 404 + 208 = 612. It holds the 90 written above, saved by the time the program has ended.
    EXPECT_EQ(fs::file_size(ee), 772U);
    std::ifstream in(ee, std::ios::binary);
    in.seekg(404 + 208);
    EXPECT_EQ(in.get(), 90);
    std::ifstream log(wire, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()),
              "\r\nTERMINAL OFF;ERR?\r\n*IDN?\r\n!!WRITE 208, 90, 1;ERR?\r");
}

// SIGUSR1 takes the unit away, SIGUSR2 connects a new one from the next-unit image;
// COM9 stays all along, and the transcript and standard error say what happened.
TEST(Program, SignalsTakeTheUnitAwayAndConnectANewOne)
{
    PortsDirectory dir;
    molvex::ee::Backup next;
    const std::string serial = "SN-000777";
    // The serial number begins at cell 208 of bank 1, and the new unit answers SN? with it.
    std::copy(serial.begin(), serial.end(), next.bank1.begin() + 208);
    std::ofstream(dir.File("next.k410ee"), std::ios::binary) << molvex::ee::FormatBackup(next);
    const std::string wire = dir.File("wire.log");
    Program sim({"--com", "9", "--next-ee", dir.File("next.k410ee"), "--transcript", wire}, dir.Path());
    ASSERT_TRUE(sim.FirstLine());
    TestLine line(dir.File("COM9"));
    line.Send("SN?\r");
    EXPECT_EQ(line.ReadLine(), "SN-000001");

    sim.Signal(SIGUSR1);
    // A signal takes effect in its own time; waiting for the message makes sure that the next SN?
    // meets the changed state.
    EXPECT_TRUE(sim.WaitForError("unit disconnected"));
    line.Send("SN?\r");
    EXPECT_EQ(line.ReadLine(std::chrono::milliseconds(300)), std::nullopt);

    sim.Signal(SIGUSR2);
    EXPECT_TRUE(sim.WaitForError("new unit connected"));
    line.Send("SN?\r");
    EXPECT_EQ(line.ReadLine(), serial);
    EXPECT_TRUE(Exists(dir.File("COM9")));

    EXPECT_EQ(sim.Wait(SIGTERM), 0);
    std::ifstream log(wire, std::ios::binary);
    // The question sent to the absent unit is recorded too. Each note starts on a new line, so a
    // line feed is added after the SN? and its carriage return.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()),
              "SN?\r\n# k410-sim: unit disconnected\nSN?\r\n# k410-sim: new unit connected\nSN?\r");
    EXPECT_NE(sim.Errors().find("k410-sim: COM9: unit disconnected\nk410-sim: COM9: new unit connected\n"),
              std::string::npos);
}

// Stopped, it leaves nothing in the folder: neither its entry nor its lock file.
TEST(Program, InterruptStopsItToo)
{
    PortsDirectory dir;
    Program sim({"--com", "2"}, dir.Path());
    ASSERT_TRUE(sim.FirstLine());
    EXPECT_TRUE(Exists(dir.File("COM2")));
    // The signal is handled and the exit is orderly: dying of it would give 128 + 2 = 130.
    EXPECT_EQ(sim.Wait(SIGINT), 0);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(Program, EndsByItselfWhenItHangsUp)
{
    PortsDirectory dir;
    Program sim({"--com", "4", "--hangup-after-writes", "1"}, dir.Path());
    ASSERT_TRUE(sim.FirstLine());
    TestLine line(dir.File("COM4"));
    line.Send("!!WRITE 0, 1, 0;ERR?\r");
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

// A backup's checksum is checked when it is served: a file from before checksums is
// served with a warning, one whose cells do not give its checksum is refused.
TEST(Program, ChecksBackupsItServes)
{
    PortsDirectory dir;
    molvex::ee::Backup backup;
    backup.bank1[0] = 0x42;
    const std::string text = molvex::ee::FormatBackup(backup);
    std::string older = text;
    // Takes out the checksum line together with its line feed, so the rest of the backup stays as
    // it was.
    const std::size_t sum = older.find("crc32 ");
    older.erase(sum, older.find('\n', sum) + 1 - sum);
    std::string edited = text;
    // The 16 skips "bank 1 368", its line feed and "000: ", 10 + 1 + 5 characters, and lands on
    // the 42. The new value is valid hex as well, so it is the checksum that gives the edit away.
    const std::size_t cell = edited.find("bank 1 368\n000: 42") + 16;
    edited.replace(cell, 2, "43");
    std::ofstream(dir.File("older.k410ee"), std::ios::binary) << older;
    std::ofstream(dir.File("edited.k410ee"), std::ios::binary) << edited;
    {
        Program sim({"--com", "5", "--ee", dir.File("older.k410ee")}, dir.Path());
        ASSERT_TRUE(sim.FirstLine());
        EXPECT_EQ(sim.Wait(SIGTERM), 0);
        EXPECT_NE(sim.Errors().find("k410-sim: warning: EE file " + dir.File("older.k410ee") + ": no checksum"),
                  std::string::npos);
    }
    Program sim({"--com", "5", "--ee", dir.File("edited.k410ee")}, dir.Path());
    EXPECT_EQ(sim.Wait(), 1);
    EXPECT_NE(sim.Errors().find("checksum"), std::string::npos);
}

TEST(Program, RefusesToReplaceAnEntryThatIsNotALink)
{
    PortsDirectory dir;
    std::ofstream(dir.File("COM6")) << "not a link";
    Program sim({"--com", "6"}, dir.Path());
    // Status 1 is a refusal while starting to serve; wrong usage or a missing MOLVEX_PORTS gives
    // 2.
    EXPECT_EQ(sim.Wait(), 1);
    EXPECT_NE(sim.Errors().find("COM6"), std::string::npos);
    EXPECT_FALSE(fs::is_symlink(dir.File("COM6")));
}

TEST(Program, SecondSimulatorOnALiveComIsRefusedAndADeadOnesEntryReplaced)
{
    PortsDirectory dir;
    Program first({"--com", "7"}, dir.Path());
    const auto device = first.FirstLine();
    ASSERT_TRUE(device);
    {
        Program second({"--com", "7"}, dir.Path());
        EXPECT_EQ(second.Wait(), 1);
        EXPECT_NE(second.Errors().find("another simulator that is still running"), std::string::npos);
    }
    EXPECT_EQ(fs::read_symlink(dir.File("COM7")), *device);

    // Killed, it leaves its entry behind; the next simulator takes it over.
    EXPECT_EQ(first.Wait(SIGKILL), 128 + SIGKILL);
    // SIGKILL cannot be caught, so nothing was cleaned up and the link may lead nowhere now;
    // Exists sees it all the same.
    EXPECT_TRUE(Exists(dir.File("COM7")));
    Program third({"--com", "7"}, dir.Path());
    const auto again = third.FirstLine();
    ASSERT_TRUE(again);
    EXPECT_EQ(fs::read_symlink(dir.File("COM7")), *again);
}

TEST(Program, NeedsThePortsDirectory)
{
    Program sim({"--com", "3"}, std::nullopt);
    EXPECT_EQ(sim.Wait(), 2);
    EXPECT_NE(sim.Errors().find("MOLVEX_PORTS"), std::string::npos);
}

// --version TEXT sets the firmware's reply; a bare --version is the program's own, as
// every program of the tool answers it.
TEST(Program, BareVersionPrintsTheProgramsVersion)
{
    PortsDirectory dir;
    Program sim({"--version"}, dir.Path());
    EXPECT_EQ(sim.FirstLine(), "k410-sim " MOLVEX_VERSION);
    EXPECT_EQ(sim.Wait(), 0);
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(Program, BadUsageShowsUsage)
{
    PortsDirectory dir;
    // Covers a missing --com, options without their value, port numbers just outside 1 to 255,
    // values that cannot be used and an unknown option. Each must end with status 2 and leave
    // nothing in the folder.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--com"},
        {"--com", "0"},
        {"--com", "256"},
        {"--com", "x"},
        {"--com", "3", "--baud", "12345"},
        {"--com", "3", "--equip-ready-after", "soon"},
        {"--com", "3", "--wrong-length-read", "2:0"},
        {"--com", "3", "--wrong-length-read", "a"},
        {"--com", "3", "--reply-delay", "-5"},
        {"--com", "3", "--next-ee"},
        {"--com", "3", "--frobnicate"},
    };
    for (const auto& args : cases) {
        std::string joined;
        for (const auto& a : args) {
            joined += a + " ";
        }
        SCOPED_TRACE(joined);
        Program sim(args, dir.Path());
        EXPECT_EQ(sim.Wait(), 2);
        EXPECT_NE(sim.Errors().find("usage: k410-sim"), std::string::npos);
        EXPECT_TRUE(fs::is_empty(dir.Path()));
    }
}

} // namespace
} // namespace k410sim::testing
