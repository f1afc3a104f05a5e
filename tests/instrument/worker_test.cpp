// The polling worker against the simulated unit (and a scripted one where each reply
// must be under control), on the virtual clock.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "instrument/tec_instrument.h"
#include "tests/support/connected_link.h"
#include "tests/support/scripted_link.h"

namespace molvex {
namespace {

using testing::ConnectedLinkTest;
using testing::ScriptedPeer;
using testing::TranscriptEndingWith;

constexpr std::uint32_t kLong = 60000; // virtual ms: long enough never to run out
// Two threads advance the virtual clock here; at 200 us a virtual ms a 1500 ms reply
// time-out still leaves a loaded machine's unit 300 ms of real time to answer.
constexpr std::uint32_t kRealMicrosPerMs = 200;

// Polls `done` on real time for up to five seconds.
bool Eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 5000 && !done(); ++i) {
        usleep(1000);
    }
    return done();
}

class WorkerTest : public ConnectedLinkTest {
protected:
    explicit WorkerTest(k410sim::SimOptions options = {}) : ConnectedLinkTest(std::move(options), kRealMicrosPerMs) {}

    // Starts a worker and lets it finish its first cycle's readings.
    void StartAndWaitFirstCycle(std::int32_t periodMs)
    {
        ASSERT_TRUE(link.StartWorker(periodMs));
        ASSERT_TRUE(Eventually([this] { return link.IsFirstCycleDone(); }));
    }

    int TimeoutLines() const
    {
        int n = 0;
        for (const std::string& line : clock.DebugLines()) {
            n += line == "Query timeout exceeded.\r\n" ? 1 : 0;
        }
        return n;
    }
};

TEST_F(WorkerTest, StartOnRunningWorkerKeepsItsPeriod)
{
    ASSERT_TRUE(link.StartWorker(50));
    EXPECT_TRUE(link.StartWorker(2000));
    EXPECT_EQ(link.GetPollPeriodMs(), 50);
    EXPECT_TRUE(link.StopWorker(kLong));
    EXPECT_FALSE(link.IsWorkerRunning());
}

TEST_F(WorkerTest, StopWithoutWorkerLeavesTheStopFlag)
{
    EXPECT_TRUE(link.StopWorker(100));
    EXPECT_FALSE(link.IsStopRequested());
}

struct CycleCase {
    const char* name;
    std::uint16_t selection;
    std::int32_t channel;
    const char* sent; // one cycle's queries
};

TEST_F(WorkerTest, OneCycleTakesTheSelectedReadingsInOrder)
{
    const CycleCase cases[] = {
        {"all, no channel", 0xFFFF, -1, ":TEC:ITE?\r\n:TEC:R?\r\n:TEC:T?\r\n:TEC:V?\r\n"},
        {"all, channel 0", 0xFFFF, 0, ":TEC:ITE?\r\n:TEC:R?\r\n:TEC:T?\r\n:TEC:V?\r\n"},
        {"all, channel 2", 0xFFFF, 2, ":TEC:ITE?\r\n:TEC:R? 2\r\n:TEC:T? 2\r\n:TEC:V?\r\n"},
        {"V and T bits", 2 | 4, -1, ":TEC:T?\r\n:TEC:V?\r\n"},
        {"unknown bits only", 0xFFF0, -1, ""},
        {"none", 0, 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unit.Sim().ClearTranscript();
        ASSERT_TRUE(link.SetReadingSelection(c.selection));
        ASSERT_TRUE(link.SetChannel(c.channel));
        // A long period: the stop ends the first cycle's wait.
        StartAndWaitFirstCycle(20000);
        EXPECT_FALSE(link.SetChannel(5));
        EXPECT_FALSE(link.SetReadingSelection(1));
        ASSERT_TRUE(link.StopWorker(kLong));
        // Once this is answered, the unit has taken everything before it.
        ASSERT_EQ(link.Query("VER?", 1500), "v1.07");
        EXPECT_EQ(unit.Sim().Transcript(), std::string("\r\nTERMINAL OFF\r\n") + c.sent + "VER?\n");
        EXPECT_EQ(link.GetChannel(), c.channel);
    }
}

TEST_F(WorkerTest, LatestValuesWindowsAndDecimalsComeFromTheSameCycle)
{
    StartAndWaitFirstCycle(0);
    ASSERT_TRUE(Eventually([this] { return link.GetLastCycle().cycle >= 3; }));
    ASSERT_TRUE(link.StopWorker(kLong));
    const auto last = link.GetLastCycle();
    for (std::size_t i = 0; i < kReadings.size(); ++i) {
        const ReadingInfo& info = kReadings[i];
        SCOPED_TRACE(info.name);
        const CSampleWindow window = link.GetWindow(info.reading);
        EXPECT_GE(window.GetCount(), 3);
        EXPECT_EQ(window.GetLast(), last.values[i]);
        EXPECT_EQ(link.GetDecimals(info.decimalsKind), last.decimals[i]);
        EXPECT_GT(last.decimals[i], 0);
    }
}

// A reader that looks seldom still gets every cycle, in order, each as GetLastCycle gave it.
TEST_F(WorkerTest, EveryCycleIsKeptForAReaderThatLooksSeldom)
{
    ASSERT_TRUE(link.SetReadingSelection(1 | 4)); // ITE and T: short cycles
    StartAndWaitFirstCycle(0);
    ASSERT_TRUE(Eventually([this] { return link.GetLastCycle().cycle >= 5; }));
    ASSERT_TRUE(link.StopWorker(kLong));
    const auto last = link.GetLastCycle();
    const auto cycles = link.GetCyclesAfter(0);
    ASSERT_EQ(cycles.size(), last.cycle);
    for (std::size_t k = 0; k < cycles.size(); ++k) {
        EXPECT_EQ(cycles[k].cycle, k + 1);
        EXPECT_TRUE(cycles[k].given[0] && cycles[k].given[2] && !cycles[k].given[1]);
    }
    EXPECT_EQ(cycles.back().tick, last.tick);
    EXPECT_EQ(cycles.back().values, last.values);
    EXPECT_EQ(link.GetCyclesAfter(2).front().cycle, 3U);
    EXPECT_TRUE(link.GetCyclesAfter(last.cycle).empty());
    // A new run numbers its cycles afresh, without the last run's.
    StartAndWaitFirstCycle(20000);
    ASSERT_TRUE(link.StopWorker(kLong));
    const auto again = link.GetCyclesAfter(0);
    ASSERT_EQ(again.size(), 1U);
    EXPECT_EQ(again.front().cycle, 1U);
}

TEST_F(WorkerTest, WindowsKeepTheirSamplesAcrossRunsUntilCleared)
{
    link.SetWindowCapacity(5);
    StartAndWaitFirstCycle(0);
    ASSERT_TRUE(Eventually([this] { return link.GetLastCycle().cycle >= 2; }));
    ASSERT_TRUE(link.StopWorker(kLong));
    const std::int32_t kept = link.GetWindow(Reading::T).GetCount();
    ASSERT_GE(kept, 2);
    link.Disconnect();
    EXPECT_EQ(link.GetWindow(Reading::T).GetCount(), kept);
    EXPECT_EQ(link.GetGivenReadings(Reading::T).window.GetCount(), kept);

    link.ClearWindows();
    for (const ReadingInfo& info : kReadings) {
        SCOPED_TRACE(info.name);
        EXPECT_EQ(link.GetWindow(info.reading).GetCount(), 0);
        EXPECT_EQ(link.GetGivenReadings(info.reading).window.GetCount(), 0);
        EXPECT_EQ(link.GetWindow(info.reading).GetCapacity(), 5);
    }
}

TEST_F(WorkerTest, AveragedReadingsComeFromTheWindow)
{
    link.SetWindowCapacity(3);
    StartAndWaitFirstCycle(0);
    ASSERT_TRUE(Eventually([this] { return link.GetLastCycle().cycle >= 4; }));
    ASSERT_TRUE(link.SetMode(1, kLong)); // a cycle boundary: nothing moves while we look
    const float mean = link.GetV(true);
    const CSampleWindow window = link.GetWindow(Reading::V);
    EXPECT_EQ(window.GetCount(), 3);
    // Two cycles may pass between the two looks; the mean stays within the unit's swing.
    EXPECT_NEAR(mean, window.GetMean(), 0.0013);
    ASSERT_TRUE(link.StopWorker(kLong));
    // Without a worker, the reading is asked for and the window left alone.
    EXPECT_NEAR(link.GetV(false), 1.2345F, 0.0013F);
    EXPECT_EQ(link.GetWindow(Reading::V).GetCount(), 3);
}

TEST_F(WorkerTest, PostedQueryAndCommandAreServedAtTheEndOfACycle)
{
    StartAndWaitFirstCycle(200);
    EXPECT_EQ(link.Query("VER?", kLong), "v1.07");
    EXPECT_TRUE(link.Command(":TEC:MODE:R", kLong));
    EXPECT_EQ(link.Query(":TEC:MODE?", kLong), "R");
    ASSERT_TRUE(link.StopWorker(kLong));
    // Each one at a cycle's mailbox step, after its last reading (the command may share
    // the step with the query), with its line end added.
    const std::string sent = unit.Sim().Transcript();
    for (const std::string text : {"VER?\n", ":TEC:MODE:R\n", ":TEC:MODE?\n"}) {
        const std::size_t at = sent.find(text);
        ASSERT_NE(at, std::string::npos) << text << " in " << sent;
        const std::string before = sent.substr(0, at);
        EXPECT_TRUE(before.ends_with(":TEC:V?\r\n") || before.ends_with("VER?\n")) << text << " in " << sent;
    }
    EXPECT_EQ(TimeoutLines(), 0);
}

TEST_F(WorkerTest, UnservedQueryReturnsEmptyAfterItsTimeoutAndStaysPosted)
{
    link.m_trace = true;
    StartAndWaitFirstCycle(20000);
    const auto start = clock.TickCount();
    EXPECT_EQ(link.Query("VER?", 500), "");
    EXPECT_GE(clock.TickCount() - start, 500U);
    EXPECT_EQ(TimeoutLines(), 1);
    EXPECT_FALSE(link.Command("LOCAL", 300));
    EXPECT_EQ(TimeoutLines(), 1); // a command writes none
    EXPECT_EQ(unit.Sim().CountReceived("VER?"), 0);
    // The stop ends the wait; the last cycle still serves what is posted.
    ASSERT_TRUE(link.StopWorker(kLong));
    EXPECT_TRUE(TranscriptEndingWith(unit.Sim(), "VER?\nLOCAL\n").ends_with("VER?\nLOCAL\n"));
    // Both threads traced, each event one whole line.
    for (const std::string& line : clock.DebugLines()) {
        const bool known =
            line.starts_with("Send: ") || line.starts_with("Receive: ") || line == "Query timeout exceeded.\r\n";
        EXPECT_TRUE(known && line.ends_with("\r\n")) << line;
    }
}

TEST_F(WorkerTest, SetModeWithAndWithoutWorker)
{
    // Without a worker: mode 0 is recorded but nothing is sent.
    EXPECT_FALSE(link.SetMode(0, 1500));
    EXPECT_EQ(link.GetMode(), 0);
    EXPECT_TRUE(link.SetMode(3, 1500));
    EXPECT_EQ(link.GetMode(), 3);
    EXPECT_TRUE(SentEndingWith(":TEC:MODE:ITE\r\n").ends_with(":TEC:MODE:ITE\r\n"));

    // The recorded mode is sent once more at the end of the first cycle.
    unit.Sim().ClearTranscript();
    StartAndWaitFirstCycle(100);
    ASSERT_TRUE(Eventually([this] { return link.GetRequestedMode() == 0; }));
    // The unit takes it a moment after the worker sent it.
    EXPECT_TRUE(Eventually([this] { return unit.Sim().CountReceived(":TEC:MODE:ITE") == 1; }));

    // With a worker: mode 0 returns at once and sends nothing; another waits for the worker.
    const auto start = clock.TickCount();
    EXPECT_TRUE(link.SetMode(0, 1500));
    EXPECT_LT(clock.TickCount() - start, 10U);
    EXPECT_TRUE(link.SetMode(1, kLong));
    EXPECT_EQ(link.GetMode(), 1);
    ASSERT_TRUE(link.StopWorker(kLong));
    EXPECT_EQ(link.Query(":TEC:MODE?", 1500), "T");
    EXPECT_EQ(unit.Sim().CountReceived(":TEC:MODE:T"), 1);
    EXPECT_EQ(unit.Sim().CountReceived(":TEC:MODE:ITE"), 1);
}

struct SetPointCase {
    const char* name;
    std::int32_t mode;
    float value;
    bool worker;
    const char* command;
    const char* query;
};

TEST_F(WorkerTest, SetPointGoesOutInTheModesFormatAndIsReadBack)
{
    const SetPointCase cases[] = {
        {"T", 1, 25.1F, false, ":TEC:T 25.10000", ":TEC:SET:T?"},
        {"ITE", 3, 1.25F, false, ":TEC:I 1.250", ":TEC:SET:ITE?"},
        {"R", 2, 12.5F, false, ":TEC:R 12.50000", ":TEC:SET:R?"},
        {"T through the worker", 1, -3.75F, true, ":TEC:T -3.75000", ":TEC:SET:T?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(link.SetMode(c.mode, 1500));
        if (c.worker) {
            StartAndWaitFirstCycle(50);
        }
        unit.Sim().ClearTranscript();
        EXPECT_TRUE(link.SetSetPoint(c.value));
        EXPECT_EQ(link.GetSetPoint(), c.value);
        ASSERT_TRUE(link.StopWorker(kLong));
        EXPECT_EQ(unit.Sim().CountReceived(c.command), 1);
        EXPECT_EQ(unit.Sim().CountReceived(c.query), 2);
    }
}

TEST_F(WorkerTest, NoModeNoSetPoint)
{
    EXPECT_FALSE(link.SetMode(7, 1500));
    EXPECT_FALSE(link.SetSetPoint(1.0F));
    EXPECT_EQ(link.GetSetPoint(), -999.0F);
    EXPECT_EQ(unit.Sim().Transcript(), "");
    EXPECT_EQ(link.GetDecimals(0), 0);
    EXPECT_EQ(link.GetDecimals(5), 0);
}

class RefusingUnitTest : public WorkerTest {
protected:
    RefusingUnitTest() : WorkerTest(Refusing()) {}
    static k410sim::SimOptions Refusing()
    {
        k410sim::SimOptions o;
        o.setPointOffset = 0.5;
        return o;
    }
};

TEST_F(RefusingUnitTest, FourMismatchesGiveFalseAfterFourSends)
{
    ASSERT_TRUE(link.SetMode(1, 1500));
    unit.Sim().ClearTranscript();
    const auto start = clock.TickCount();
    EXPECT_FALSE(link.SetSetPoint(25.1F));
    EXPECT_GE(clock.TickCount() - start, 400U);
    EXPECT_EQ(unit.Sim().CountReceived(":TEC:T 25.10000"), 4);
    EXPECT_EQ(unit.Sim().CountReceived(":TEC:SET:T?"), 4);
}

class SilentReadingsTest : public WorkerTest {
protected:
    SilentReadingsTest() : WorkerTest(Silent()) {}
    static k410sim::SimOptions Silent()
    {
        k410sim::SimOptions o;
        o.silentReadingsAfter = 0;
        return o;
    }
};

TEST_F(SilentReadingsTest, DisconnectWaitsForTheWorkerEvenPastItsStopTimeout)
{
    // Four silent readings make a cycle of about 6 s, longer than Disconnect's 5 s wait.
    ASSERT_TRUE(link.StartWorker(0));
    ASSERT_TRUE(Eventually([this] { return unit.Sim().CountReceived(":TEC:ITE?") >= 1; }));
    link.Disconnect();
    EXPECT_FALSE(link.IsWorkerRunning());
    EXPECT_FALSE(link.IsOpen());
    const std::string sent = TranscriptEndingWith(unit.Sim(), "LOCAL\r\n");
    EXPECT_TRUE(sent.ends_with(":TEC:V?\r\nLOCAL\r\n")) << sent;
    EXPECT_EQ(link.GetReadingSelection(), kAllReadings);
    // Silent readings count as 0 with no decimals, until Disconnect reset them.
    EXPECT_EQ(link.GetWindow(Reading::T).GetLast(), 0.0);
    EXPECT_EQ(link.GetDecimals(1), 1);
}

TEST_F(WorkerTest, DestructionStopsTheWorkerAndSendsNothing)
{
    auto other = std::make_unique<CTecInstrument>();
    ASSERT_TRUE(other->Connect(unit.Port() + 1, 38400) == false); // no such port: stays closed
    link.Disconnect();
    ASSERT_TRUE(other->Connect(unit.Port(), 38400));
    ASSERT_TRUE(other->StartWorker(0));
    ASSERT_TRUE(Eventually([&] { return other->IsFirstCycleDone(); }));
    unit.Sim().ClearTranscript();
    other.reset();
    usleep(50000);
    EXPECT_EQ(unit.Sim().CountReceived("LOCAL"), 0);
}

TEST_F(WorkerTest, AnExceptionEndsTheLoopAndClearsTheRunningFlag)
{
    link.SetWindowCapacity(0); // the first sample cannot be stored
    // Its result depends on whether the worker had already ended when StartWorker looked.
    link.StartWorker(0);
    ASSERT_TRUE(Eventually([this] { return !link.IsWorkerRunning(); }));
    EXPECT_NE(link.GetWorkerError().find("capacity 0"), std::string::npos) << link.GetWorkerError();
    // The owner talks to the port again.
    EXPECT_EQ(link.Query("VER?", 1500), "v1.07");
    link.SetWindowCapacity(10);
    EXPECT_TRUE(link.StartWorker(0));
    EXPECT_TRUE(link.GetWorkerError().empty());
    EXPECT_TRUE(link.StopWorker(kLong));
}

TEST_F(WorkerTest, StartStopStressWithOwnerTraffic)
{
    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(link.StartWorker(i % 3 == 0 ? 0 : 20));
        EXPECT_EQ(link.Query("VER?", kLong), "v1.07");
        EXPECT_TRUE(link.Command(":TEC:MODE:T", kLong));
        link.GetIte(true);
        link.GetT(false);
        if (i % 2 == 0) {
            EXPECT_TRUE(link.SetMode(i % 4 == 0 ? 1 : 2, kLong));
        }
        ASSERT_TRUE(link.StopWorker(kLong));
        // Straight to the port between runs.
        EXPECT_EQ(link.Query("BUILD?", kLong), "1234");
    }
    // A start right after a stop that was not waited for.
    ASSERT_TRUE(link.StartWorker(0));
    link.StopWorker(0);
    EXPECT_TRUE(link.StartWorker(0) || !link.IsWorkerRunning());
    link.Disconnect();
    EXPECT_FALSE(link.IsWorkerRunning());
}

// A unit whose every reply is scripted.
class ScriptedWorkerTest : public testing::ScriptedLinkTest {
protected:
    ScriptedWorkerTest() : ScriptedLinkTest(kRealMicrosPerMs) {}
};

TEST_F(ScriptedWorkerTest, ReadingsNarrowToFloatAndCountTheirDecimals)
{
    const std::map<std::string, std::string> answers = {
        {":TEC:ITE?", "12.3456"}, {":TEC:T?", "-1.50E+01"}, {":TEC:V?", "abc"}, // R: silent
    };
    ScriptedPeer peer([&](const std::string& text) -> std::optional<std::string> {
        const auto it = answers.find(text);
        return it == answers.end() ? std::nullopt : std::optional(it->second);
    });
    ASSERT_TRUE(Open(peer));
    ASSERT_TRUE(link.StartWorker(20000));
    ASSERT_TRUE(Eventually([this] { return link.IsFirstCycleDone(); }));
    EXPECT_EQ(link.GetIte(false), 12.3456F);
    EXPECT_EQ(link.GetDecimals(3), 4);
    EXPECT_EQ(link.GetWindow(Reading::Ite).GetLast(), static_cast<double>(12.3456F));
    EXPECT_EQ(link.GetR(false), 0.0F);
    EXPECT_EQ(link.GetDecimals(2), 0);
    EXPECT_EQ(link.GetT(false), -15.0F);
    EXPECT_EQ(link.GetDecimals(1), 2);
    EXPECT_EQ(link.GetV(false), 0.0F);
    EXPECT_EQ(link.GetDecimals(4), 0);
    ASSERT_TRUE(link.StopWorker(kLong));
    // The 0s of R and V stand in for answers the unit did not give, and are told apart.
    const auto cycle = link.GetLastCycle();
    EXPECT_EQ(cycle.given, (std::array<bool, 4>{true, false, true, false}));
    EXPECT_EQ(cycle.silentCycles, 0U);
    EXPECT_TRUE(cycle.portOpen);
    for (std::size_t i = 0; i < kReadings.size(); ++i) {
        SCOPED_TRACE(kReadings[i].name);
        const auto record = link.GetGivenReadings(kReadings[i].reading);
        EXPECT_EQ(record.given + record.missing, cycle.cycle);
        EXPECT_EQ(record.given, cycle.given[i] ? cycle.cycle : 0U);
        EXPECT_EQ(record.window.GetCount(), cycle.given[i] ? static_cast<std::int32_t>(cycle.cycle) : 0);
        EXPECT_EQ(link.GetWindow(kReadings[i].reading).GetCount(), static_cast<std::int32_t>(cycle.cycle));
    }
    EXPECT_EQ(link.GetGivenReadings(Reading::T).window.GetLast(), -15.0);
}

// Right after a start, before the first cycle has its readings: the latest reading is the
// start's 0, the averaged one the mean of what the earlier run left in the window.
TEST_F(ScriptedWorkerTest, RightAfterAStartTheLatestIsZeroAndTheMeanIsTheEarlierRuns)
{
    std::atomic<bool> answering{true};
    ScriptedPeer peer([&](const std::string& text) -> std::optional<std::string> {
        if (text == ":TEC:ITE?" && answering) {
            return "4.0";
        }
        return std::nullopt;
    });
    ASSERT_TRUE(Open(peer));
    ASSERT_TRUE(link.SetReadingSelection(1));
    EXPECT_EQ(link.GetIte(true), 4.0F) << "without a worker both forms ask the unit";
    ASSERT_TRUE(link.StartWorker(0));
    ASSERT_TRUE(Eventually([this] { return link.GetLastCycle().cycle >= 2; }));
    ASSERT_TRUE(link.StopWorker(kLong));
    ASSERT_EQ(link.GetWindow(Reading::Ite).GetMean(), 4.0);

    answering = false; // the new run's first reading waits out its 1500 ms
    ASSERT_TRUE(link.StartWorker(0));
    EXPECT_FALSE(link.IsFirstCycleDone());
    EXPECT_EQ(link.GetIte(false), 0.0F);
    EXPECT_EQ(link.GetIte(true), 4.0F);
    EXPECT_EQ(link.GetLastCycle().cycle, 0U);
    ASSERT_TRUE(link.StopWorker(kLong));
}

// How far apart the cycles start: the period, or the drain's one 50 ms read when that
// takes longer; with no readings selected nothing else takes time.
TEST_F(ScriptedWorkerTest, CyclesLastThePeriodOrTheDrainsReadAndPeriodZeroRunsThemBackToBack)
{
    ScriptedPeer peer([](const std::string&) { return std::nullopt; });
    ASSERT_TRUE(Open(peer));
    ASSERT_TRUE(link.SetReadingSelection(0));
    const struct {
        std::int32_t period;
        std::uint32_t apart;
    } cases[] = {{0, 50}, {30, 50}, {120, 120}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.period);
        ASSERT_TRUE(link.StartWorker(c.period));
        ASSERT_TRUE(Eventually([this] { return link.GetLastCycle().cycle >= 2; }));
        const auto first = link.GetLastCycle();
        ASSERT_TRUE(Eventually([&] { return link.GetLastCycle().cycle >= first.cycle + 5; }));
        const auto later = link.GetLastCycle();
        ASSERT_TRUE(link.StopWorker(kLong));
        EXPECT_EQ((later.tick - first.tick) / (later.cycle - first.cycle), c.apart);
        EXPECT_EQ((later.tick - first.tick) % (later.cycle - first.cycle), 0U);
    }
    EXPECT_EQ(peer.Transcript(), "\r\nTERMINAL OFF\r\n\r\nTERMINAL OFF\r\n\r\nTERMINAL OFF\r\n");
}

// Lines the unit sends unasked after a reply are read and dropped before the pause, each
// as a line of the trace, and the drain still ends on an empty read when the line is quiet.
TEST_F(ScriptedWorkerTest, StrayLinesAfterAReplyAreDrainedAndTraced)
{
    ScriptedPeer peer(
        [](const std::string& text) -> std::optional<std::string> {
            if (text == ":TEC:V?") {
                return "1.5\r\nSTRAY 1\r\nSTRAY 2\r\n";
            }
            return std::nullopt;
        },
        true);
    ASSERT_TRUE(Open(peer));
    ASSERT_TRUE(link.SetReadingSelection(2));
    link.m_trace = true;
    const auto received = [this] {
        std::vector<std::string> lines;
        for (const std::string& line : clock.DebugLines()) {
            if (line.rfind("Receive: ", 0) == 0) {
                lines.push_back(line);
            }
        }
        return lines;
    };
    ASSERT_TRUE(link.StartWorker(20000));
    ASSERT_TRUE(Eventually([&] { return received().size() >= 4; }));
    ASSERT_TRUE(link.StopWorker(kLong));
    link.m_trace = false;
    const std::vector<std::string> expected = {"Receive: 1.5\r\n", "Receive: STRAY 1\r\n", "Receive: STRAY 2\r\n",
                                               "Receive: \r\n"};
    EXPECT_EQ(received(), expected);
    EXPECT_EQ(link.GetV(false), 1.5F);
}

TEST_F(ScriptedWorkerTest, ASilentUnitCountsSilentCyclesAndAnswersEndTheCount)
{
    std::atomic<bool> answering{false};
    ScriptedPeer peer([&](const std::string& text) -> std::optional<std::string> {
        if (text == ":TEC:T?" && answering) {
            return "25.0";
        }
        return std::nullopt;
    });
    ASSERT_TRUE(Open(peer));
    ASSERT_TRUE(link.SetReadingSelection(4 | 2)); // T and V; V never answers
    ASSERT_TRUE(link.StartWorker(0));
    ASSERT_TRUE(Eventually([this] { return link.GetLastCycle().silentCycles >= 2; }));
    EXPECT_EQ(link.GetLastCycle().silentCycles, link.GetLastCycle().cycle);
    answering = true;
    ASSERT_TRUE(Eventually([this] { return link.GetLastCycle().given[2]; }));
    const auto cycle = link.GetLastCycle();
    EXPECT_EQ(cycle.silentCycles, 0U);
    EXPECT_FALSE(cycle.given[3]);
    EXPECT_FALSE(cycle.given[0]); // not polled
    ASSERT_TRUE(link.StopWorker(kLong));
    EXPECT_EQ(link.GetGivenReadings(Reading::Ite).missing, 0U);
    EXPECT_GE(link.GetGivenReadings(Reading::T).missing, 2U);
}

TEST_F(ScriptedWorkerTest, ACycleAfterTheDeviceWentSaysSo)
{
    auto peer = std::make_unique<ScriptedPeer>([](const std::string&) { return std::optional<std::string>("1.0"); });
    ASSERT_TRUE(Open(*peer));
    ASSERT_TRUE(link.StartWorker(0));
    ASSERT_TRUE(Eventually([this] { return link.GetLastCycle().cycle >= 2; }));
    EXPECT_TRUE(link.GetLastCycle().portOpen);
    peer.reset(); // the line hangs up
    ASSERT_TRUE(Eventually([this] { return !link.GetLastCycle().portOpen; }));
    const auto cycle = link.GetLastCycle();
    EXPECT_EQ(cycle.given, (std::array<bool, 4>{}));
    ASSERT_TRUE(link.StopWorker(kLong));
}

TEST_F(ScriptedWorkerTest, AQueryWhoseDeadlineComesWithTheStopStillSaysItTimedOut)
{
    ScriptedPeer peer([](const std::string&) { return std::nullopt; }); // every reading waits out its 1500 ms
    ASSERT_TRUE(Open(peer));
    ASSERT_TRUE(link.StartWorker(0));
    ASSERT_TRUE(Eventually([&] { return peer.Transcript().find(":TEC:ITE?") != std::string::npos; }));
    // The stop comes while the cycle's readings still run; a query then posted has both
    // its deadline (0 ms) and the stop flag at its first look.
    EXPECT_FALSE(link.StopWorker(0));
    ASSERT_TRUE(link.IsWorkerRunning());
    EXPECT_EQ(link.Query("VER?", 0), "");
    int lines = 0;
    for (const std::string& line : clock.DebugLines()) {
        lines += line == "Query timeout exceeded.\r\n" ? 1 : 0;
    }
    EXPECT_EQ(lines, 1);
    ASSERT_TRUE(link.StopWorker(kLong));
}

TEST_F(ScriptedWorkerTest, SetPointMatchingAtTheFourthReadBack)
{
    std::atomic<int> asked{0};
    ScriptedPeer peer([&](const std::string& text) -> std::optional<std::string> {
        if (text == ":TEC:SET:T?") {
            return ++asked < 4 ? "0.00000" : "25.10000";
        }
        return std::nullopt;
    });
    ASSERT_TRUE(Open(peer));
    ASSERT_TRUE(link.SetMode(1, 1500));
    EXPECT_TRUE(link.SetSetPoint(25.1F));
    EXPECT_EQ(asked.load(), 4);
}

// The unit hangs up while the worker polls: its loop ends at once, saying why, instead of
// polling a closed port until it is stopped.
TEST_F(WorkerTest, LostDeviceEndsTheLoopNamingIt)
{
    const std::string device = unit.Sim().DevicePath();
    StartAndWaitFirstCycle(10);
    unit.Sim().Stop();
    ASSERT_TRUE(Eventually([this] { return !link.IsWorkerRunning(); }));
    EXPECT_EQ(link.GetWorkerError(), "the device " + device + " was removed or hung up");
    EXPECT_FALSE(link.IsOpen());
    EXPECT_TRUE(link.DeviceGone());
    EXPECT_TRUE(link.StopWorker(kLong));
}

// A request posted to a worker whose unit goes away is handed back when the loop ends,
// and the link's next unit never receives it. The first unit leaves its readings
// unanswered, so that each reading holds the worker for its whole time-out and a post
// surely comes before the cycle's mailbox step; the second answers everything.
class TwoUnitTest : public SilentReadingsTest {
protected:
    static constexpr int kSecondPort = 8;

    void SetUp() override
    {
        SilentReadingsTest::SetUp();
        std::string error;
        ASSERT_TRUE(second.Start(&error)) << error;
        ASSERT_TRUE(second.RegisterPort(unit.Ports().Path(), kSecondPort, &error)) << error;
    }
    void TearDown() override { second.Stop(); }

    // Posts through `post` (on a thread of its own: it is the link's owner until it
    // returns) while the worker waits for the first reading, then unplugs the first unit.
    // The virtual ms the post took.
    std::uint32_t PostThenUnplug(const std::function<void()>& post)
    {
        EXPECT_TRUE(link.StartWorker(0));
        EXPECT_TRUE(Eventually([this] { return unit.Sim().CountReceived(":TEC:ITE?") >= 1; }));
        const std::uint32_t start = clock.TickCount();
        std::atomic<std::uint32_t> took{0};
        std::thread owner([&] {
            post();
            took = clock.TickCount() - start;
        });
        // 100 virtual ms: the post is in, the reading still waits.
        EXPECT_TRUE(Eventually([&] { return clock.TickCount() - start >= 100; }));
        unit.Sim().Stop();
        owner.join();
        EXPECT_TRUE(Eventually([this] { return !link.IsWorkerRunning(); }));
        return took;
    }

    // What the second unit received from a worker that went twice through its mailbox step.
    std::string SecondUnitsCycles()
    {
        EXPECT_TRUE(link.Connect(kSecondPort, 38400));
        second.ClearTranscript();
        EXPECT_TRUE(link.StartWorker(0));
        EXPECT_TRUE(Eventually([this] { return link.GetLastCycle().cycle >= 3; }));
        EXPECT_TRUE(link.StopWorker(kLong));
        EXPECT_EQ(link.Query("VER?", 1500), "v1.07");
        return second.Transcript();
    }

    k410sim::Simulator second;
};

TEST_F(TwoUnitTest, ACommandPostedToALostUnitComesBackAtOnceAndNeverReachesTheNext)
{
    const std::string device = unit.Sim().DevicePath();
    bool sent = true;
    const std::uint32_t took = PostThenUnplug([&] { sent = link.Command(":TEC:MODE:R", 3000); });
    EXPECT_FALSE(sent);
    EXPECT_LT(took, 3000U) << "the caller waited out its time-out";
    EXPECT_EQ(link.GetWorkerError(), "the device " + device + " was removed or hung up");

    const std::string received = SecondUnitsCycles();
    EXPECT_EQ(received.find(":TEC:MODE:R"), std::string::npos) << received;
    EXPECT_NE(received.find(":TEC:ITE?"), std::string::npos) << received;
}

TEST_F(TwoUnitTest, AQueryAndAModeChangeComeBackUnservedToo)
{
    std::string answer = "unset";
    const std::uint32_t took = PostThenUnplug([&] { answer = link.Query("SN?", 4000); });
    EXPECT_EQ(answer, "");
    EXPECT_LT(took, 4000U);
    EXPECT_EQ(TimeoutLines(), 0) << "handed back, not timed out";
    // A worker that has ended takes nothing more; the link answers as a closed port.
    EXPECT_FALSE(link.Command(":TEC:MODE:T", 1500));
    EXPECT_FALSE(link.SetMode(2, 1500));
    EXPECT_EQ(link.GetT(false), 0.0F);
    EXPECT_EQ(link.GetT(true), 0.0F);
    for (const ReadingInfo& info : kReadings) {
        EXPECT_EQ(link.GetDecimals(info.decimalsKind), 0) << info.name;
    }
    const std::string received = SecondUnitsCycles();
    EXPECT_EQ(received.find("SN?"), std::string::npos) << received;
    EXPECT_EQ(received.find(":TEC:MODE"), std::string::npos) << received;
}

TEST_F(TwoUnitTest, AModeChangePostedToALostUnitIsWithdrawn)
{
    bool taken = true;
    PostThenUnplug([&] { taken = link.SetMode(2, 3000); });
    EXPECT_FALSE(taken);
    EXPECT_EQ(link.GetRequestedMode(), 0);
    const std::string received = SecondUnitsCycles();
    EXPECT_EQ(received.find(":TEC:MODE"), std::string::npos) << received;
}

} // namespace
} // namespace molvex
