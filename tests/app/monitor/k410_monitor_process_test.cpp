// k410-monitor as a technician runs it: a child process against a simulated unit,
// judged by its exit status, its outputs and what reached the unit.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/k410_simulator.h"
#include "tests/support/child_process.h"
#include "tests/support/device_holder.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/unit_options.h"

namespace molvex {
namespace {

using testing::ChildResult;
using testing::DeviceHolder;
using testing::Lines;
using testing::RunChild;
using testing::SettledTranscript;
using testing::RunChildThenSignal;
using testing::SimulatedUnit;

// Starts the built monitor program and checks what it prints, how it exits and which commands the
// simulated unit received. RunChild serves runs that end by themselves. Where a test must act
// while the program is running, it uses StartedChild or RunChildThenSignal and watches the unit's
// received commands to choose the moment. Lines and Words cut the output into cells, and
// ExpectSummary checks the closing statistics, which go to standard output after a table but to
// standard error with --csv. Real time passes here, so some counts are checked as bounds, not
// exact values.
const std::string kProgram = K410_MONITOR_PATH;

// Splits on runs of white space, so comparisons do not depend on column widths. A blank line gives
// an empty list.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// The summary's rows: reading, mean, min, max, stddev (four decimals), sample count,
// missing count (none missing unless `missing` says otherwise).
void ExpectSummary(const std::vector<std::string>& lines, const std::vector<std::string>& readings, int minSamples,
                   int missing = 0)
{
    // One row for each reading plus the heading. A failed assertion here ends this helper alone,
    // and the calling test carries on.
    ASSERT_EQ(lines.size(), readings.size() + 1);
    EXPECT_EQ(Words(lines[0]),
              (std::vector<std::string>{"reading", "mean", "min", "max", "stddev", "samples", "missing"}));
    // Demands exactly four decimals, so a dash or a text such as nan in a statistic fails.
    const std::regex statistic(R"(-?\d+\.\d{4})");
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const auto words = Words(lines[i + 1]);
        ASSERT_EQ(words.size(), 7U) << lines[i + 1];
        EXPECT_EQ(words[0], readings[i]);
        for (std::size_t w = 1; w <= 4; ++w) {
            EXPECT_TRUE(std::regex_match(words[w], statistic)) << lines[i + 1];
        }
        // A lower bound, because the worker may finish another cycle between the last printed line
        // and the stop.
        EXPECT_GE(std::stoi(words[5]), minSamples) << lines[i + 1];
        EXPECT_EQ(std::stoi(words[6]), missing) << lines[i + 1];
    }
}

TEST(K410MonitorRun, PrintsOneLinePerPeriodThenTheSummaryAndReleasesTheUnit)
{
    SimulatedUnit unit;
    const ChildResult r = RunChild(kProgram, {"--port", "7", "--period", "100", "--count", "3"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto lines = Lines(r.out);
    // The heading, three rows, then the summary's heading and its four readings. Without --csv
    // they all share standard output.
    ASSERT_EQ(lines.size(), 1U + 3U + 5U) << r.out;
    EXPECT_EQ(Words(lines[0]), (std::vector<std::string>{"time_s", "ITE", "R", "T", "V"}));
    // Each value in the decimals the unit wrote it with: R changes range below 10.
    const std::regex row(R"(\d+\.\d{3} \d+\.\d{3} (\d+\.\d{2}|\d\.\d{3}) \d+\.\d \d\.\d{4})");
    // Below any possible time, so a first row at 0.000 passes. After that the times must strictly
    // increase.
    double previous = -1.0;
    for (std::size_t i = 1; i <= 3; ++i) {
        const auto words = Words(lines[i]);
        // Joined again with single spaces, so one expression can check the whole row whatever its
        // padding.
        std::string joined;
        for (const auto& w : words) {
            joined += (joined.empty() ? "" : " ") + w;
        }
        EXPECT_TRUE(std::regex_match(joined, row)) << lines[i];
        const double time = std::stod(words.at(0));
        EXPECT_GT(time, previous);
        previous = time;
    }
    ExpectSummary({lines.begin() + 4, lines.end()}, {"ITE", "R", "T", "V"}, 3);
    EXPECT_TRUE(SettledTranscript(unit.Sim()).ends_with("LOCAL\r\n"));
}

TEST(K410MonitorRun, CsvOnStandardOutputSummaryOnStandardError)
{
    SimulatedUnit unit;
    // The readings are asked for as v,t but come out as t,v: columns and queries keep the
    // program's own order, not that of the argument.
    const ChildResult r = RunChild(kProgram, {"--port", "7", "--period", "0", "--readings", "v,t", "--channel", "2",
                                              "--count", "4", "--csv", "--window", "2"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 5U) << r.out;
    EXPECT_EQ(lines[0], "time_s,t,v");
    const std::regex row(R"(\d+\.\d{3},\d+\.\d,\d\.\d{4})");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], row)) << lines[i];
    }
    // Four rows are printed but the window holds two, so two samples are all that can be required
    // here.
    ExpectSummary(Lines(r.err), {"T", "V"}, 2);
    const std::string sent = SettledTranscript(unit.Sim());
    // The channel number goes out with the temperature query, while the voltage query right after
    // it has none.
    EXPECT_NE(sent.find(":TEC:T? 2\r\n:TEC:V?\r\n"), std::string::npos);
    EXPECT_EQ(unit.Sim().CountReceived(":TEC:ITE?"), 1); // identification only
}

// However short the period, every poll is a line, and the summary counts those lines.
TEST(K410MonitorRun, EveryPollIsPrintedAndTheSummaryCountsWhatWasPrinted)
{
    SimulatedUnit unit;
    const ChildResult r =
        RunChild(kProgram, {"--port", "7", "--period", "50", "--count", "12", "--csv", "--window", "100"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1U + 12U) << r.out;
    const double first = std::stod(lines[1]);
    const double last = std::stod(lines.back());
    // Four readings answered at once take well under the period: a line each 50 ms or so.
    EXPECT_LT((last - first) / 11, 0.09) << r.out;
    const auto summary = Lines(r.err);
    ExpectSummary(summary, {"ITE", "R", "T", "V"}, 12);
    for (std::size_t i = 1; i < summary.size(); ++i) {
        // Exact, unlike the bound in the helper. The window of 100 is larger than the twelve
        // polls, so no sample has dropped out of it.
        EXPECT_EQ(Words(summary[i]).at(5), "12") << summary[i];
    }
    // The worker polled no more than once past the last line.
    EXPECT_LE(unit.Sim().CountReceived(":TEC:V?"), 13);
}

TEST(K410MonitorRun, ModeAndSetPointGoOutBeforeTheWorkerStarts)
{
    SimulatedUnit unit;
    const ChildResult r =
        RunChild(kProgram, {"--port", "7", "--period", "5000", "--count", "1", "--mode", "T", "--setpoint", "25.1"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::string sent = SettledTranscript(unit.Sim());
    // One unbroken piece of transcript fixes the order: the last identification query, the mode,
    // the set point, its read-back, then the worker's start. The value 25.1 goes out with five
    // decimals, as 25.10000.
    EXPECT_NE(sent.find(":TEC:V?\r\n:TEC:MODE:T\r\n:TEC:T 25.10000\r\n:TEC:SET:T?\r\n\r\nTERMINAL OFF\r\n"),
              std::string::npos)
        << sent;
}

TEST(K410MonitorRun, SetPointTheUnitDoesNotConfirmEndsWithItsMessage)
{
    k410sim::SimOptions options;
    // The unit reports every set point half a degree off, so 25.1 reads back as 25.60000 and
    // cannot be confirmed.
    options.setPointOffset = 0.5;
    SimulatedUnit unit(options);
    const ChildResult r = RunChild(kProgram, {"--port", "7", "--mode", "T", "--setpoint", "25.1"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "k410-monitor: the K410 did not confirm set point 25.10000 (it reports 25.60000)\n");
    EXPECT_TRUE(SettledTranscript(unit.Sim()).ends_with("LOCAL\r\n"));
    // The set point is sent four times in all before the program gives up.
    EXPECT_EQ(unit.Sim().CountReceived(":TEC:T 25.10000"), 4);
    EXPECT_EQ(unit.Sim().CountReceived("TERMINAL OFF"), 0); // the worker never started
}

// Answers that are no reading: shown as missing (an empty CSV field), left out of the
// statistics and counted, never a 0 or the number at the front of the text.
class K410MonitorNoReading : public ::testing::TestWithParam<const char*> {};

TEST_P(K410MonitorNoReading, IsShownAsMissingAndLeftOutOfTheStatistics)
{
    k410sim::SimOptions options;
    options.readingText = GetParam();
    SimulatedUnit unit(options);
    const ChildResult r =
        RunChild(kProgram, {"--port", "7", "--period", "150", "--readings", "t,v", "--count", "3", "--csv"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 4U) << r.out;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        // Both fields are empty but their commas remain, so the columns stay in place for whatever
        // reads the CSV.
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(\d+\.\d{3},,)"))) << lines[i];
    }
    // Three periods without a reading are reported too, before the summary.
    const auto err = Lines(r.err);
    // The report about the missing readings, the summary's heading, and one row each for T and V.
    ASSERT_EQ(err.size(), 4U) << r.err;
    EXPECT_EQ(err[0], "k410-monitor: the K410 on COM7 has given no reading for 3 periods in a row");
    for (const std::string& row : {err[2], err[3]}) {
        const auto words = Words(row);
        ASSERT_EQ(words.size(), 7U) << row;
        // Leaves out the name at the front and the missing count at the end. Between them are four
        // dashes for the statistics and a sample count of 0.
        EXPECT_EQ(std::vector<std::string>(words.begin() + 1, words.end() - 1),
                  (std::vector<std::string>{"-", "-", "-", "-", "0"}))
            << row;
        EXPECT_GE(std::stoi(words.back()), 3) << row; // a cycle may end before the stop
    }
}

// Several of these would get past a lenient conversion: strtod reads 0x1A as 26, accepts nan, and
// stops after 25.1 in "25.1abc" and after 1 in "1,5". 1e999 has the form of a number but is too
// large for a double.
INSTANTIATE_TEST_SUITE_P(Answers, K410MonitorNoReading,
                         ::testing::Values("--", "", "1e999", "25.1abc", "1,5", "0x1A", "nan"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                             return "Case" + std::to_string(p.index);
                         });

TEST(K410MonitorRun, AUnitFallingSilentShowsDashesAndIsReportedOnce)
{
    k410sim::SimOptions options;
    options.silentReadingsAfter = 4 + 2; // identification's four, then two T readings
    SimulatedUnit unit(options);
    const ChildResult r = RunChild(kProgram, {"--port", "7", "--period", "100", "--readings", "t", "--count", "5"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1U + 5U + 2U) << r.out;
    for (std::size_t i = 1; i <= 5; ++i) {
        const auto words = Words(lines[i]);
        ASSERT_EQ(words.size(), 2U) << lines[i];
        // Rows 1 and 2 have values and rows 3 to 5 have dashes. Comparing the two conditions
        // checks both directions at once.
        EXPECT_EQ(words[1] == "-", i > 2) << lines[i];
    }
    EXPECT_EQ(Words(lines[7]).at(5), "2"); // samples: only what the unit gave
    EXPECT_EQ(Words(lines[7]).at(6), "3"); // missing
    // Five periods less two answered leaves three missed, just enough for the report. The exact
    // comparison shows that it comes once and that the run adds nothing else.
    EXPECT_EQ(r.err, "k410-monitor: the K410 on COM7 has given no reading for 3 periods in a row\n");
}

TEST(K410MonitorRun, AUnitThatAnswersAgainIsSaidToAndCountsAgain)
{
    k410sim::SimOptions options;
    options.silentReadingsAfter = 4 + 1; // identification's four, then one T reading
    SimulatedUnit unit(options);
    k410sim::Simulator& sim = unit.Sim();
    testing::StartedChild child(kProgram, {"--port", "7", "--period", "100", "--readings", "t", "--count", "8"});
    // Once a fourth silent period has been asked for (three have surely gone unanswered),
    // the unit answers again.
    std::thread wake([&sim, options]() mutable {
        // Six queries: one from identification, one answered, four unanswered. The loop's limit,
        // at least 60 seconds of sleeping, keeps the test from hanging if the child ends early.
        for (int i = 0; i < 60000 && sim.CountReceived(":TEC:T?") < 1 + 1 + 4; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        options.silentReadingsAfter = -1;
        sim.SetOptions(options);
    });
    const ChildResult r = child.Wait();
    // Joined before the first assertion that can leave the test, because destroying a thread that
    // is still joinable ends the whole process.
    wake.join();
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "k410-monitor: the K410 on COM7 has given no reading for 3 periods in a row\n"
                     "k410-monitor: the K410 on COM7 answers again\n");
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 1U + 8U + 2U) << r.out;
    EXPECT_NE(Words(lines[8]).at(1), "-") << r.out;
    EXPECT_GE(std::stoi(Words(lines[10]).at(5)), 2) << r.out; // given before and after
    EXPECT_GE(std::stoi(Words(lines[10]).at(6)), 3) << r.out;
}

TEST(K410MonitorRun, ALostDeviceEndsTheRunWithItsCause)
{
    auto unit = std::make_unique<SimulatedUnit>();
    k410sim::Simulator& sim = unit->Sim();
    // No --count is given, so only the lost line can end this run.
    testing::StartedChild child(kProgram, {"--port", "7", "--period", "50", "--readings", "v"});
    // The line hangs up once the worker has taken a few readings.
    std::thread hangUp([&sim] {
        // One voltage query belongs to identification, so the fourth is the worker's third. By
        // then at least one reading has been taken and can be printed.
        for (int i = 0; i < 30000 && sim.CountReceived(":TEC:V?") < 4; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        sim.Stop();
    });
    const ChildResult r = child.Wait();
    hangUp.join();
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_EQ(testing::LastLine(r.err),
              "k410-monitor: lost the K410 on COM7: the device went away or hung up the line; polling stopped");
    // The rows before the summary: the unit's V, never a stand-in 0.
    const auto lines = Lines(r.out);
    ASSERT_GE(lines.size(), 1U + 1U + 2U) << r.out;
    // The condition leaves out the last two lines, the summary's heading and its single row.
    for (std::size_t i = 1; i + 2 < lines.size(); ++i) {
        const auto words = Words(lines[i]);
        ASSERT_EQ(words.size(), 2U) << lines[i];
        EXPECT_TRUE(std::regex_match(words[1], std::regex(R"(1\.\d{4})"))) << lines[i];
    }
}

// `value` is what the technician types, `sent` the command it becomes and `confirmed` the text in
// the closing message. They differ where decimals are filled in: -2 is sent and confirmed as
// -2.000.
struct SetPointCase {
    const char* name;
    const char* mode;
    const char* value;
    const char* sent;
    const char* confirmed; // as the unit reports it
};

// Every value the mode can send is confirmed, and said so; more decimals are refused
// before anything is opened.
class K410MonitorSetPoint : public ::testing::TestWithParam<SetPointCase> {};

TEST_P(K410MonitorSetPoint, AValueTheModeCanSendIsConfirmed)
{
    SimulatedUnit unit;
    const SetPointCase& c = GetParam();
    const ChildResult r =
        RunChild(kProgram, {"--port", "7", "--readings", "t", "--count", "1", "--mode", c.mode, "--setpoint", c.value});
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, std::string("k410-monitor: control mode ") + c.mode + " taken, set point " + c.confirmed +
                         " confirmed\n");
    // Exactly one send shows that the first read-back was accepted and no repeat was needed.
    EXPECT_EQ(unit.Sim().CountReceived(c.sent), 1);
}

// T and R go out with five decimals and ITE with three. Each mode is tried at its last decimal,
// where a rounding slip would show.
INSTANTIATE_TEST_SUITE_P(Cases, K410MonitorSetPoint,
                         ::testing::Values(SetPointCase{"T", "T", "25.12345", ":TEC:T 25.12345", "25.12345"},
                                           SetPointCase{"R", "R", "0.00001", ":TEC:R 0.00001", "0.00001"},
                                           SetPointCase{"Ite", "ITE", "0.123", ":TEC:I 0.123", "0.123"},
                                           SetPointCase{"IteWhole", "ITE", "-2", ":TEC:I -2.000", "-2.000"}),
                         [](const ::testing::TestParamInfo<SetPointCase>& p) { return std::string(p.param.name); });

// `signalAfter` sets the moment of the interrupt, and `neverSent` lists commands that would come
// later in connecting. Any one of them in the transcript means the stop was noticed too late.
struct StopCase {
    const char* name;
    k410sim::SimOptions options;
    const char* signalAfter; // the unit has received this
    std::vector<std::string> neverSent;
};

// A stop while the monitor connects ends it after the exchange under way, as k410-init.
class K410MonitorStopWhileConnecting : public ::testing::TestWithParam<StopCase> {};

TEST_P(K410MonitorStopWhileConnecting, EndsAfterTheExchangeUnderWay)
{
    const StopCase& c = GetParam();
    SimulatedUnit unit(c.options);
    testing::StartedChild child(kProgram, {"--port", "7", "--mode", "T", "--setpoint", "20"});
    // Waits until the unit has the command, so the signal falls within that exchange and not
    // before the program is ready for it. The limit is at least 30 seconds of sleeping; the
    // assertion below then reports a command that did not arrive.
    for (int i = 0; i < 30000 && unit.Sim().CountReceived(c.signalAfter) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_GT(unit.Sim().CountReceived(c.signalAfter), 0);
    child.Signal(SIGINT);
    const ChildResult r = child.Wait();
    // Nothing was polled: the run says what stopped it, with the interrupt's status.
    EXPECT_EQ(r.exitStatus, 128 + SIGINT) << r.err;
    EXPECT_EQ(r.err, "k410-monitor: interrupted while connecting to the K410 on COM7; no reading was taken\n");
    EXPECT_EQ(r.out, "");
    const std::string sent = SettledTranscript(unit.Sim());
    // Even when connecting is cut short, the unit is handed back to local control as the last
    // thing sent.
    EXPECT_TRUE(sent.ends_with("LOCAL\r\n")) << sent;
    for (const std::string& text : c.neverSent) {
        EXPECT_EQ(unit.Sim().CountReceived(text), 0) << text;
    }
    // A silent unit may be asked to identify itself a second time. One that answers is asked once.
    EXPECT_LE(unit.Sim().CountReceived("*IDN?"), c.options.silent ? 2 : 1);
}

k410sim::SimOptions SlowReplies()
{
    k410sim::SimOptions o;
    // Half a second for each reply leaves ample time for the signal to arrive while the MODEL?
    // answer is still outstanding.
    o.replyDelayMs = 500;
    return o;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, K410MonitorStopWhileConnecting,
    ::testing::Values(
        StopCase{"SilentUnit", testing::SilentUnit(), "*IDN?", {"SN?", ":TEC:MODE:T"}},
        StopCase{"SlowReplies", SlowReplies(), "MODEL?", {"BUILD?", "CALDATE?", ":TEC:MODE:T", "TERMINAL OFF"}}),
    [](const ::testing::TestParamInfo<StopCase>& p) { return std::string(p.param.name); });

class K410MonitorStops : public ::testing::TestWithParam<int> {};

TEST_P(K410MonitorStops, OnTheSignalWithTheSummaryAndLocal)
{
    SimulatedUnit unit;
    const ChildResult r = RunChildThenSignal(kProgram, {"--port", "7", "--period", "50"}, GetParam(), 3);
    // Once polling has begun, a signal is the normal way to end the run, so the status is 0,
    // unlike an interrupt during connecting.
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_FALSE(r.timedOut);
    const auto lines = Lines(r.out);
    // The heading, at least two rows, and the five lines of the summary. More rows may be printed
    // before the signal takes effect, so the summary is taken from the end.
    ASSERT_GE(lines.size(), 1U + 2U + 5U) << r.out;
    ExpectSummary({lines.end() - 5, lines.end()}, {"ITE", "R", "T", "V"}, 2);
    EXPECT_TRUE(SettledTranscript(unit.Sim()).ends_with("LOCAL\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Signals, K410MonitorStops, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(p.param == SIGINT ? "Interrupt" : "Terminate");
                         });

TEST(K410MonitorRun, TraceEscapesWhatTheUnitSends)
{
    k410sim::SimOptions options;
    // Split so that the 2 does not become part of the hexadecimal escape before it. The unit's
    // answer thus carries three different control bytes.
    options.idnText = "Molvex K410 \x1b]0;owned\x07\x9b"
                      "2J";
    SimulatedUnit unit(options);
    const ChildResult r = RunChild(kProgram, {"--port", "7", "--count", "1", "--readings", "t", "--trace"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.err.find("\nReceive: Molvex K410 \\x1B]0;owned\\x07\\x9B2J\n"), std::string::npos) << r.err;
    // The carriage return is on the list too: the line ending the unit sends must not reach the
    // terminal in raw form either.
    for (const char raw : {'\x1b', '\x9b', '\x07', '\r'}) {
        EXPECT_EQ(r.err.find(raw), std::string::npos);
    }
}

TEST(K410MonitorRun, UnitThatIsNotThereIsReported)
{
    SimulatedUnit unit; // at COM7; nothing at COM8
    const ChildResult r = RunChild(kProgram, {"--port", "COM8"});
    EXPECT_EQ(r.exitStatus, 1);
    // Only the beginning is compared, because what follows the last colon depends on the machine.
    EXPECT_TRUE(r.err.starts_with("k410-monitor: could not open instrument port COM8: no such device: ")) << r.err;
}

// Why a port did not open, in the words k410-init uses for it.
TEST(K410MonitorRun, NamesWhyThePortDidNotOpenAsK410InitDoes)
{
    SimulatedUnit unit; // at COM7; nothing at COM8
    // Runs both programs on the same port and requires the same cause from each, then returns the
    // monitor's text so the caller can check which cause it was.
    const auto both = [](const std::string& port) {
        const ChildResult init = RunChild(K410_INIT_PATH, {"--port", port, "--serial", "X"});
        const ChildResult monitor = RunChild(kProgram, {"--port", port});
        EXPECT_EQ(init.exitStatus, 1) << init.err;
        EXPECT_EQ(monitor.exitStatus, 1) << monitor.err;
        EXPECT_EQ(monitor.out, "");
        const std::string prefix = "k410-init: ";
        const bool oneCause = init.err.starts_with(prefix) && Lines(init.err).size() == 1U;
        EXPECT_TRUE(oneCause) << init.err;
        // The prefix is cut off only when it is known to be there. Otherwise the whole text is
        // kept, and the comparison below fails with something readable.
        const std::string cause = oneCause ? init.err.substr(prefix.size()) : init.err;
        EXPECT_EQ(monitor.err, "k410-monitor: could not open instrument port " + port + ": " + cause);
        return monitor.err;
    };
    EXPECT_NE(both("COM8").find("no such device"), std::string::npos);
    {
        // The device is held by this test's own process, so its process id is the one both
        // programs must name. The holder lets go at the end of the block.
        DeviceHolder holder(unit.Sim().DevicePath());
        EXPECT_NE(both("COM7").find("is held by another program: pid " + std::to_string(::getpid())),
                  std::string::npos);
    }
    EXPECT_EQ(SettledTranscript(unit.Sim()), "");
}

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
};

class K410MonitorUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(K410MonitorUsage, RefusedBeforeAnythingIsOpened)
{
    SimulatedUnit unit;
    const ChildResult r = RunChild(kProgram, GetParam().args);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("k410-monitor: ")) << r.err;
    // The newline before the usage line means that the reason comes first, on a line of its own.
    EXPECT_NE(r.err.find("\nUsage: k410-monitor --port PORT"), std::string::npos) << r.err;
    EXPECT_TRUE(r.err.ends_with("Try 'k410-monitor --help' for more.\n")) << r.err;
    EXPECT_EQ(SettledTranscript(unit.Sim()), "");
}

// The set point limits differ by mode: 0.1234 has one decimal too many for ITE, 25.123456 one too
// many for T. 0x19 would be 25, an ordinary temperature, so it is refused for its form and not its
// size. One T case puts --setpoint first and the mode in lower case, so the check cannot depend on
// the order of the options.
INSTANTIATE_TEST_SUITE_P(
    Cases, K410MonitorUsage,
    ::testing::Values(UsageCase{"NoPort", {"--count", "1"}},
                      UsageCase{"SetPointWithoutMode", {"--port", "7", "--setpoint", "25"}},
                      UsageCase{"BadReadings", {"--port", "7", "--readings", "x"}},
                      UsageCase{"WindowZero", {"--port", "7", "--window", "0"}},
                      UsageCase{"SetPointDecimalsForIte", {"--port", "7", "--mode", "ITE", "--setpoint", "0.1234"}},
                      UsageCase{"SetPointDecimalsForT", {"--setpoint", "25.123456", "--port", "7", "--mode", "t"}},
                      UsageCase{"SetPointExponentForR", {"--port", "7", "--mode", "R", "--setpoint", "1e-6"}},
                      UsageCase{"SetPointOutOfRange", {"--port", "7", "--mode", "ITE", "--setpoint", "5.5"}},
                      UsageCase{"SetPointHexadecimal", {"--port", "7", "--mode", "T", "--setpoint", "0x19"}}),
    [](const ::testing::TestParamInfo<UsageCase>& p) { return std::string(p.param.name); });

TEST(K410MonitorRun, HelpAndVersion)
{
    // Help that was asked for goes to standard output with status 0, whereas a usage error puts
    // its usage line on standard error with status 2.
    const ChildResult help = RunChild(kProgram, {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_TRUE(help.out.starts_with("Usage: k410-monitor --port PORT"));
    EXPECT_NE(help.out.find("--setpoint VALUE"), std::string::npos);
    const ChildResult version = RunChild(kProgram, {"--version"});
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_EQ(version.out, std::string("k410-monitor ") + MOLVEX_VERSION + "\n");
}

} // namespace
} // namespace molvex
