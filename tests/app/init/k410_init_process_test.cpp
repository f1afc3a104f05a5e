// The k410-init executable as a test engineer runs it: a child process against a
// simulated unit on a pseudo-terminal, judged by its exit status, its outputs and
// what reached the unit.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/procedure/factory_procedure.h"
#include "app/procedure/local_date.h"
#include "app/station/station_files.h"
#include "instrument/ee_layout.h"
#include "sim/k410_simulator.h"
#include "tests/support/child_process.h"
#include "tests/support/case_name.h"
#include "tests/support/device_holder.h"
#include "tests/support/file_text.h"
#include "tests/support/ports_directory.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/unit_options.h"

namespace molvex {
namespace {

using testing::ChildResult;
using testing::DeviceHolder;
using testing::FileLines;
using testing::LastLine;
using testing::Lines;
using testing::RunChild;
using testing::SettledTranscript;
using testing::SimulatedUnit;

// Starts the built program as a child and compares its exit status and both output streams with
// what the simulated unit recorded. Each test creates its SimulatedUnit before the child, because
// the unit supplies the port that the child opens. RunChild serves the runs that go to their end
// undisturbed; StartedChild serves those where the test must step in, and there the unit's own
// counters tell it when. The clock is the real one, so pauses in the procedure cost real time
// here.
const std::string kProgram = K410_INIT_PATH;

// Gives `count` cells as a string that may contain zero bytes, so a field can be compared together
// with its terminator. The range must lie inside the bank; nothing checks it here.
std::string Cells(const std::vector<std::uint8_t>& bank, int address, int count)
{
    return {bank.begin() + address, bank.begin() + address + count};
}

// The two real-time runs of this file: the procedure's 2 s pause cannot be skipped in a child.
TEST(K410InitRun, InitialisesAndReportingOptionsSendNothingExtra)
{
    // The date is taken before and after the run, since a run that crosses midnight may store
    // either one.
    const std::string before = CalibrationDateText();
    std::string plainTranscript;
    {
        SimulatedUnit unit;
        const ChildResult r = RunChild(kProgram, {"--port", "COM7", "--serial", "SN-0042"});
        // Kept outside the block, because this unit is gone by the time the second run has
        // something to compare with it.
        plainTranscript = SettledTranscript(unit.Sim());
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_EQ(r.out, std::string(kMsgSuccess) + "\n");
        EXPECT_EQ(r.err, "");

        const std::vector<std::uint8_t> bank1 = unit.Sim().Bank(1);
        // The length is given explicitly, as a string made from the literal alone would end at its
        // first zero. "SN-0042" is 7 characters, so the eighth cell compared is the terminator.
        EXPECT_EQ(Cells(bank1, ee::kSerialNumber.address, 8), std::string("SN-0042\0", 8));
        EXPECT_EQ(Cells(bank1, ee::kModel.address, 5), std::string("K410\0", 5));
        // Ten cells are nine characters of date text and the zero after them, which is why '\0' is
        // appended to both candidates below.
        const std::string date = Cells(bank1, ee::kCalDate.address, 10);
        const std::string after = CalibrationDateText();
        EXPECT_TRUE(date == before + '\0' || date == after + '\0') << date;
        EXPECT_EQ(unit.Sim().CountReceived("!!REBOOT"), 1);
        EXPECT_TRUE(plainTranscript.ends_with("!!REBOOT\r\nLOCAL\r\n"));
    }

    SimulatedUnit unit;
    const std::vector<std::uint8_t> old = unit.Sim().Bank(1);
    const std::string oldSerial(ee::GetText(old, ee::kSerialNumber));
    // If the unit already held this serial number, the row checked below would show no change and
    // the old and new texts could not be told apart.
    ASSERT_NE(oldSerial, "SN-0042");
    // The port is written "7" here and "COM7" in the first run; both have to lead to the same
    // unit.
    const ChildResult r =
        RunChild(kProgram, {"--port", "7", "--serial", "SN-0042", "--verbose", "--trace", "--show-fields"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // The whole conversation is compared, not just the writes: an extra query sent for the sake of
    // a report would show up here.
    EXPECT_EQ(SettledTranscript(unit.Sim()), plainTranscript);

    EXPECT_EQ(LastLine(r.out), kMsgSuccess);
    const std::vector<std::string> out = Lines(r.out);
    // The row is found by its bank and address. The spaces on both sides keep the search from
    // stopping at a longer number, such as 1:2080.
    const auto serialRow = std::find_if(out.begin(), out.end(),
                                        [](const std::string& l) { return l.find(" 1:208 ") != std::string::npos; });
    ASSERT_NE(serialRow, out.end()) << r.out;
    // The star marks a field whose value the run changed; an unchanged one starts with two spaces.
    EXPECT_EQ(serialRow->substr(0, 2), "* ");
    EXPECT_NE(serialRow->find("\"" + oldSerial + "\""), std::string::npos);
    EXPECT_NE(serialRow->find("\"SN-0042\""), std::string::npos);

    // One clean line per event: no carriage returns, no empty lines.
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    // A received line still carrying its line ending would print as an empty line, which this
    // search would find.
    EXPECT_EQ(r.err.find("\n\n"), std::string::npos);
    // The terminator is shown as the four visible characters \r\n, and one real line feed then
    // ends the line. The line feed in front proves that the entry starts a line of its own.
    EXPECT_NE(r.err.find("\nSend: DAC 99,0\\r\\n\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\nReceive: 5"), std::string::npos);
    EXPECT_NE(r.err.find("] Downloading EE\n"), std::string::npos);
}

// A run that sends its record leaves the user's file of data sources absent where it was:
// the driver manager makes an empty one as it connects, in a process of its own.
TEST(K410InitRun, ASendLeavesTheUsersAbsentFileOfDataSourcesAbsent)
{
    SimulatedUnit unit;
    const std::string odbc = unit.Ports().File("odbc");
    std::filesystem::create_directories(odbc);
    std::ofstream(odbc + "/odbcinst.ini") << "[SQLite3 test]\nDriver=" << MOLVEX_SQLITE_ODBC_DRIVER << "\n";
    std::ofstream(odbc + "/odbc.ini") << "[lite]\nDriver=SQLite3 test\nDatabase=" << odbc << "/runs.db\n";
    const std::string userIni = odbc + "/user-odbc.ini";
    const testing::ScopedVariable system("ODBCSYSINI", odbc);
    const testing::ScopedVariable user("ODBCINI", userIni);
    const ChildResult r = RunChild(kProgram, {"--port", "7", "--serial", "SN-U1", "--database", "lite"});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(std::filesystem::exists(odbc + "/runs.db"));
    EXPECT_FALSE(std::filesystem::exists(userIni));
}

// A run that ends without writing a cell, with the simulator's settings that bring it about.
struct Stop {
    // Becomes part of the gtest name, so it must be unique in the table and made of letters,
    // digits and underscores.
    const char* name;
    k410sim::SimOptions options;
    std::vector<std::string> args;
    int exitStatus;
    std::string lastLine;
    // True where the run must stop before the unit receives a byte. False where they have already
    // talked, and then LOCAL must be the last thing sent.
    bool nothingSent;
};

class K410InitStops : public ::testing::TestWithParam<Stop> {};

TEST_P(K410InitStops, WithItsMessageLastAndItsStatus)
{
    const Stop& c = GetParam();
    SimulatedUnit unit(c.options);
    const ChildResult r = RunChild(kProgram, c.args);
    EXPECT_EQ(r.exitStatus, c.exitStatus) << r.err;
    EXPECT_EQ(LastLine(r.out), c.lastLine);
    const std::string transcript = SettledTranscript(unit.Sim());
    // No cell may be written in either kind of stop, so this stands outside the branch.
    EXPECT_EQ(unit.Sim().EeWriteCount(), 0);
    if (c.nothingSent) {
        EXPECT_EQ(transcript, "");
    } else {
        EXPECT_TRUE(transcript.ends_with("LOCAL\r\n")) << transcript;
    }
}

// Default settings apart from the version text, so the firmware check is the one thing that can
// stop the run.
k410sim::SimOptions Firmware(const char* version)
{
    k410sim::SimOptions o;
    o.versionText = version;
    return o;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, K410InitStops,
    ::testing::Values(
        // Nothing at COM8: the open fails at once.
        Stop{"NoDevice", {}, {"--port", "8", "--serial", "X"}, 1, kMsgCannotOpen, true},
        Stop{"OtherFirmware", Firmware("v2.00"), {"--port", "7", "--serial", "X"}, 1, kMsgUnsupportedFirmware, false},
        Stop{"SerialTooLong", {}, {"--port", "7", "--serial", "12345678901234567"}, 2, kMsgSerialTooLong, true},
        Stop{"SerialWithErasedByte", {}, {"--port", "7", "--serial", "AB\xFF"}, 2, kMsgSerialInvalid, true},
        // Typed in UTF-8, as the dialogs give it: the euro sign has no Latin-1 byte.
        Stop{"SerialWithoutLatin1Byte",
             {},
             {"--port", "7", "--serial", "SN-\xC3\xA9\xE2\x82\xAC"},
             2,
             kMsgSerialInvalid,
             true},
        Stop{"SerialWithLineFeed", {}, {"--port", "7", "--serial", "AB\nC"}, 2, kMsgSerialControl, true}),
    [](const ::testing::TestParamInfo<Stop>& p) { return p.param.name; });

// Waits until `done` holds, looking every few milliseconds for at most ten seconds.
template <typename Condition>
bool WaitFor(Condition done)
{
    // The steady clock is used because a change of the system time would shorten or stretch the
    // limit.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tried before the time, so one that already holds returns true without a
    // sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        // The pause is kept short because callers send a signal right after the return, and the
        // moment they waited for must not have passed.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(K410InitSignals, InterruptMidUploadEndsCleanlyWithStatus130)
{
    k410sim::SimOptions options;
    options.replyDelayMs = 20; // a write takes its time, so the signal lands inside the upload
    SimulatedUnit unit(options);
    testing::StartedChild child(kProgram, {"--port", "7", "--serial", "SN-0042"});
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(WaitFor([&] { return unit.Sim().EeWriteCount() >= 2; }));
    child.Signal(SIGINT);
    const ChildResult r = child.Wait();
    EXPECT_EQ(r.exitStatus, 128 + SIGINT) << r.err;
    EXPECT_EQ(LastLine(r.out), kMsgInterruptedAfterWrites);
    const std::string transcript = SettledTranscript(unit.Sim());
    EXPECT_TRUE(transcript.ends_with(";ERR?\rLOCAL\r\n")) << transcript.substr(transcript.size() - 80);
    EXPECT_EQ(transcript.find("*RST"), std::string::npos);
}

class K410InitSignalsWhileWaiting : public ::testing::TestWithParam<int> {};

TEST_P(K410InitSignalsWhileWaiting, EndBeforeAnyWriteWithStatus128PlusTheSignal)
{
    SimulatedUnit unit(testing::NeverReadyUnit());
    testing::StartedChild child(kProgram, {"--port", "7", "--serial", "SN-0042"});
    ASSERT_TRUE(child.Started());
    ASSERT_TRUE(WaitFor([&] { return unit.Sim().CountReceived("equip?") >= 2; }));
    child.Signal(GetParam());
    const ChildResult r = child.Wait();
    EXPECT_EQ(r.exitStatus, 128 + GetParam()) << r.err;
    EXPECT_EQ(LastLine(r.out), kMsgInterruptedInService);
    EXPECT_TRUE(SettledTranscript(unit.Sim()).ends_with("equip?\r\nLOCAL\r\n"));
    EXPECT_EQ(unit.Sim().EeWriteCount(), 0);
}

// The names come from glibc's sigabbrev_np, which leaves out the prefix: INT, TERM and HUP.
INSTANTIATE_TEST_SUITE_P(Cases, K410InitSignalsWhileWaiting, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& p) { return std::string(sigabbrev_np(p.param)); });

// The station log's lines so far, for the child runs of this file.
std::vector<std::string> StationLogLines()
{
    return FileLines(StationLogPath());
}

// A second request well after the first ends the program at once, but the log line of
// the run being stopped, which waits for the exchange under way, is written first.
TEST(K410InitSignals, SecondSignalEndsAtOnce)
{
    k410sim::SimOptions options = testing::NeverReadyUnit();
    SimulatedUnit unit(options);
    testing::StartedChild child(kProgram, {"--port", "7", "--serial", "SN-0042"});
    ASSERT_TRUE(child.Started());
    // During the 2 s pause: from now on each equipment query stays under way for 2 s.
    ASSERT_TRUE(WaitFor([&] { return unit.Sim().CountReceived("DAC 99,0") >= 1; }));
    options.replyDelayMs = 2000;
    unit.Sim().SetOptions(options);
    // Right after a query went out, so that the first signal finds an exchange under way.
    ASSERT_TRUE(WaitFor([&] { return unit.Sim().CountReceived("equip?") >= 1; }));
    child.Signal(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    child.Signal(SIGTERM);
    const ChildResult r = child.Wait();
    EXPECT_EQ(r.exitStatus, 128 + SIGTERM) << r.err;
    const std::vector<std::string> log = StationLogLines();
    ASSERT_EQ(log.size(), 1U);
    EXPECT_NE(log[0].find("\"outcome\":\"interrupted\""), std::string::npos) << log[0];
}

// One stop delivered more than once within a second, as `timeout` sends its signal to
// the program and then to its group, or as a second signal of another kind close behind:
// one orderly stop, with the message, LOCAL and the log line.
TEST(K410InitSignals, OneStopDeliveredTwiceIsOneStop)
{
    struct Case {
        const char* name;
        std::vector<std::string> command; // what runs k410-init
        std::vector<int> signals;         // sent 100 ms apart once the unit is waited for
        int status;
    };
    const std::vector<std::string> init = {kProgram, "--port", "7", "--serial", "SN-0042"};
    std::vector<std::string> timed = {"--preserve-status", "-s", "TERM", "4"};
    timed.insert(timed.end(), init.begin(), init.end());
    const Case cases[] = {
        {"TERM twice", init, {SIGTERM, SIGTERM}, 128 + SIGTERM},
        {"INT then TERM", init, {SIGINT, SIGTERM}, 128 + SIGINT},
        {"timeout", timed, {}, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedUnit unit(testing::NeverReadyUnit());
        const bool byTimeout = c.signals.empty();
        testing::StartedChild child(byTimeout ? std::string("/usr/bin/timeout") : c.command[0],
                                    std::vector<std::string>(c.command.begin() + (byTimeout ? 0 : 1), c.command.end()));
        ASSERT_TRUE(child.Started());
        ASSERT_TRUE(WaitFor([&] { return unit.Sim().CountReceived("equip?") >= 2; }));
        for (const int signal : c.signals) {
            child.Signal(signal);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const ChildResult r = child.Wait();
        EXPECT_EQ(r.exitStatus, c.status) << r.err;
        EXPECT_EQ(LastLine(r.out), kMsgInterruptedInService);
        EXPECT_TRUE(SettledTranscript(unit.Sim()).ends_with("LOCAL\r\n"));
        const std::vector<std::string> log = StationLogLines();
        ASSERT_EQ(log.size(), 1U);
        EXPECT_NE(log[0].find("\"outcome\":\"interrupted\""), std::string::npos) << log[0];
    }
}

// k410-init with its outputs in pipes whose readers went away (`| true`, `2>&1 | tee`
// ended by the terminal's Ctrl+C): the run goes on to its end, the unit gets LOCAL, the
// record is kept, and the status is the unit's. Standard error is read, unless `both`.
struct ClosedPipeRun {
    int status = -1;
    std::string err;
};

// `firstLine`: standard output's reader takes its first line, then goes (`| head -1`);
// else it is gone from the start (`| true`).
template <typename WhileRunning>
ClosedPipeRun RunWithClosedOutput(const std::vector<std::string>& args, bool both, WhileRunning whileRunning,
                                  std::string* firstLine = nullptr)
{
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes";
        return {};
    }
    if (firstLine == nullptr) {
        ::close(out[0]); // nobody reads standard output
    }
    std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(both ? out[1] : err[1], 2);
        // As a shell starts it: SIGPIPE at its default.
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    if (firstLine != nullptr) {
        for (char ch = 0; ::read(out[0], &ch, 1) == 1 && ch != '\n';) {
            firstLine->push_back(ch);
        }
        ::close(out[0]);
    }
    whileRunning(pid);
    ClosedPipeRun run;
    char buffer[4096];
    for (ssize_t n = 0; (n = ::read(err[0], buffer, sizeof buffer)) > 0;) {
        run.err.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
    return run;
}

class K410InitClosedOutput : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A data source the system lacks: the record is kept in the outbox for later.
        const std::string folder = unit_.Ports().ConfigHome() + "/molvex-settings-update";
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "/station.ini") << "[StationDatabase]\nDataSource=absent_source\n";
        std::ofstream(unit_.Ports().File("odbc.ini")) << "";
    }
    std::string StateFile(const std::string& name) const
    {
        return unit_.Ports().StateHome() + "/molvex-settings-update/" + name;
    }
    // The record of the run, in the log and waiting in the outbox, with `outcome`.
    void ExpectRecordKept(const std::string& outcome) const
    {
        const std::vector<std::string> log = FileLines(StateFile("station-log.jsonl"));
        ASSERT_EQ(log.size(), 1U);
        EXPECT_NE(log[0].find("\"outcome\":\"" + outcome + "\""), std::string::npos) << log[0];
        const std::vector<std::string> outbox = FileLines(StateFile("station-db-outbox.jsonl"));
        ASSERT_EQ(outbox.size(), 1U);
        EXPECT_NE(outbox[0].find("\"outcome\":\"" + outcome + "\""), std::string::npos) << outbox[0];
    }

    SimulatedUnit unit_;
    testing::ScopedVariable odbcSystem_{"ODBCSYSINI", unit_.Ports().Path()};
    testing::ScopedVariable odbcUser_{"ODBCINI", unit_.Ports().File("odbc.ini")};
};

TEST_F(K410InitClosedOutput, StandardOutputClosedTheRunEndsAsItWould)
{
    const ClosedPipeRun r =
        RunWithClosedOutput({"--port", "7", "--serial", "SN-P1", "--show-fields"}, false, [](pid_t) {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(SettledTranscript(unit_.Sim()).ends_with("!!REBOOT\r\nLOCAL\r\n"));
    ExpectRecordKept("success");
    // The first line lost is named once, on standard error, before the database's note.
    const std::vector<std::string> err = Lines(r.err);
    ASSERT_GE(err.size(), 2U) << r.err;
    EXPECT_EQ(err[0].rfind("k410-init: standard output is closed (nobody reads it); lost from the line \"", 0), 0U)
        << r.err;
    EXPECT_EQ(std::count_if(err.begin(), err.end(),
                            [](const std::string& l) { return l.find("standard output") != std::string::npos; }),
              1);
    EXPECT_NE(r.err.find("Station database"), std::string::npos) << r.err;
}

TEST_F(K410InitClosedOutput, StandardOutputClosedAfterItsFirstLineTheRunEndsAsItWould)
{
    std::string first;
    const ClosedPipeRun r = RunWithClosedOutput(
        {"--port", "7", "--serial", "SN-P3", "--show-fields"}, false, [](pid_t) {}, &first);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(first.find("field"), std::string::npos) << first;
    EXPECT_TRUE(SettledTranscript(unit_.Sim()).ends_with("!!REBOOT\r\nLOCAL\r\n"));
    ExpectRecordKept("success");
    // Whether a line was lost depends on whether it was written before the reader went.
}

// The record is on disk before the operator message is out: the program killed outright
// the moment the message arrives (another program holds the log's lock, so the run is
// still waiting for it) leaves the record kept.
TEST_F(K410InitClosedOutput, TheRecordIsKeptBeforeTheMessage)
{
    const std::string log = StateFile("station-log.jsonl");
    std::filesystem::create_directories(std::filesystem::path(log).parent_path());
    std::ofstream(log) << "";
    const int other = ::open(log.c_str(), O_RDONLY | O_CLOEXEC); // `flock station-log.jsonl sleep 15`
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    testing::StartedChild child(kProgram, {"--port", "7", "--serial", "SN-P4"});
    ASSERT_TRUE(child.Started());
    const ChildResult r = child.WaitSignalling(SIGKILL, 1);
    ::close(other);
    EXPECT_EQ(r.out, std::string(kMsgSuccess) + "\n");
    std::string kept;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(log).parent_path())) {
        if (entry.path().extension() == ".pending" || entry.path().filename() == "station-db-outbox.jsonl") {
            for (const std::string& line : FileLines(entry.path().string())) {
                kept += line + "\n";
            }
        }
    }
    EXPECT_NE(kept.find("\"serial_asked\":\"SN-P4\""), std::string::npos) << kept;
}

TEST_F(K410InitClosedOutput, BothClosedThenCtrlCMidProcedureStopsAsAnInterrupt)
{
    const ClosedPipeRun r =
        RunWithClosedOutput({"--port", "7", "--serial", "SN-P2", "--verbose"}, true, [&](pid_t pid) {
            // In the 2 s pause, after progress lines were lost.
            ASSERT_TRUE(WaitFor([&] { return unit_.Sim().CountReceived("DAC 99,0") >= 1; }));
            ::kill(pid, SIGINT);
        });
    EXPECT_EQ(r.status, 128 + SIGINT);
    EXPECT_TRUE(SettledTranscript(unit_.Sim()).ends_with("DAC 99,0\r\nLOCAL\r\n"));
    ExpectRecordKept("interrupted");
}

class K410InitUsage : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(K410InitUsage, RefusedWithUsageOnStandardError)
{
    // The unit is there although it must hear nothing: a line let through by mistake would reach
    // it and show in the transcript.
    SimulatedUnit unit;
    const ChildResult r = RunChild(kProgram, GetParam());
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    // Searching backwards from position 0 can match only at position 0, so this asks whether the
    // text begins with the program's name.
    EXPECT_EQ(r.err.rfind("k410-init: ", 0), 0U) << r.err;
    EXPECT_NE(r.err.find("Usage: k410-init --port PORT --serial TEXT"), std::string::npos) << r.err;
    EXPECT_EQ(SettledTranscript(unit.Sim()), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, K410InitUsage,
                         ::testing::Values(std::vector<std::string>{}, std::vector<std::string>{"--port", "7"},
                                           std::vector<std::string>{"--serial", "X"},
                                           std::vector<std::string>{"--port", "COM0", "--serial", "X"},
                                           std::vector<std::string>{"--port", "7", "--serial", "X", "--dry-run"},
                                           std::vector<std::string>{"--port", "7", "--serial", "--verbose"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& c) {
                             return testing::CaseName(c.index, c.param);
                         });

// Why the port did not open, on standard error; the operator message stays last on standard output.
TEST(K410InitCauses, NamedOnStandardErrorBeforeTheMessage)
{
    SimulatedUnit unit;
    const ChildResult missing = RunChild(kProgram, {"--port", "8", "--serial", "X"});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_EQ(missing.out, std::string(kMsgCannotOpen) + "\n");
    EXPECT_EQ(missing.err, "k410-init: no such device: no entry COM8 in " + unit.Ports().Path() + "\n");

    // A program without a lock is noticed, root or not; unprivileged, the device is not ours.
    const std::string holderPid = std::to_string(::getpid());
    {
        DeviceHolder holder(unit.Sim().DevicePath());
        const ChildResult held = RunChild(kProgram, {"--port", "7", "--serial", "X"});
        EXPECT_EQ(held.exitStatus, 1);
        EXPECT_EQ(LastLine(held.out), kMsgCannotOpen);
        EXPECT_NE(held.err.find("is held by another program: pid " + holderPid), std::string::npos) << held.err;
    }
    if (::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0 &&
        ::chmod(unit.Ports().Path().c_str(), 0755) == 0) {
        const ChildResult denied = RunChild("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups",
                                                                 "--", kProgram, "--port", "7", "--serial", "X"});
        EXPECT_EQ(denied.exitStatus, 1);
        EXPECT_EQ(LastLine(denied.out), kMsgCannotOpen);
        EXPECT_NE(denied.err.find("permission denied on " + unit.Ports().Path() + "/COM7; join the '"),
                  std::string::npos)
            << denied.err;
    }
    EXPECT_EQ(SettledTranscript(unit.Sim()), "");
}

// Two runs started on one port at the same moment: one initialises the unit, and the other
// is refused naming the run that holds the port, never "no unit answered".
TEST(K410InitCauses, TwoRunsOnOnePortAtOnce)
{
    SimulatedUnit unit;
    // Both children are started before either is waited for; waiting in between would turn the
    // race into two runs in turn.
    testing::StartedChild first(kProgram, {"--port", "7", "--serial", "SN-A"});
    testing::StartedChild second(kProgram, {"--port", "7", "--serial", "SN-B"});
    const ChildResult a = first.Wait();
    const ChildResult b = second.Wait();
    // Either child may win, so the roles are given by status. If both succeed, the second is taken
    // as the loser and fails its check for status 1; if both fail, the second is taken as the
    // winner and fails its check for 0.
    const ChildResult& won = a.exitStatus == 0 ? a : b;
    const ChildResult& lost = a.exitStatus == 0 ? b : a;
    EXPECT_EQ(won.exitStatus, 0) << a.err << b.err;
    EXPECT_EQ(LastLine(won.out), kMsgSuccess);
    EXPECT_EQ(lost.exitStatus, 1) << lost.err;
    EXPECT_EQ(LastLine(lost.out), kMsgCannotOpen);
    EXPECT_NE(lost.err.find("is held by another program"), std::string::npos) << lost.err;
    EXPECT_EQ(lost.err.find("no unit answered"), std::string::npos) << lost.err;
}

TEST(K410InitListPorts, WarnsOfEntriesThatLeadNowhere)
{
    SimulatedUnit unit;
    // COM9 is an entry whose target does not exist, placed beside the working COM7.
    ASSERT_EQ(::symlink("/nowhere", unit.Ports().File("COM9").c_str()), 0);
    const ChildResult r = RunChild(kProgram, {"--list-ports"});
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.err, "k410-init: warning: " + unit.Ports().File("COM9") +
                         " is not a serial device: it is a dangling link (to /nowhere)\n");
    // One line for the map and one for COM7: the dangling entry is warned about but not listed as
    // a port.
    EXPECT_EQ(Lines(r.out).size(), 2U) << r.out;
}

TEST(K410InitListPorts, ShowsTheMapAndTheSimulatedPort)
{
    SimulatedUnit unit;
    const ChildResult r = RunChild(kProgram, {"--list-ports"});
    EXPECT_EQ(r.exitStatus, 0);
    const std::vector<std::string> out = Lines(r.out);
    ASSERT_EQ(out.size(), 2U) << r.out;
    EXPECT_NE(out[0].find("MOLVEX_PORTS=" + unit.Ports().Path()), std::string::npos) << out[0];
    EXPECT_EQ(out[1], "COM7  " + unit.Sim().DevicePath());
    // Listing must not disturb a unit, so nothing may have been sent to it.
    EXPECT_EQ(SettledTranscript(unit.Sim()), "");
}

TEST(K410InitInfo, VersionAndHelp)
{
    const ChildResult version = RunChild(kProgram, {"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, "k410-init " MOLVEX_VERSION "\n");

    const testing::PortsDirectory ports;
    const ChildResult help = RunChild(kProgram, {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.err, "");
    for (const char* word :
         {"--port", "--serial", "--verbose", "--trace", "--show-fields", "--list-ports", "--version", "Exit status"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
    EXPECT_NE(help.out.find("Ports: ports from MOLVEX_PORTS=" + ports.Path()), std::string::npos) << help.out;
}

} // namespace
} // namespace molvex
