// The dialogs' run controller without a window system: the test's thread plays the
// window's, carrying out the run's posted calls when it chooses.

#include "app/dialog_run/dialog_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "app/procedure/operator_messages.h"
#include "app/resources/dialog_resources.h"
#include "tests/support/ports_directory.h"
#include "tests/support/sim_fixture.h"

namespace molvex {
namespace {

using namespace desktop; // the stop texts
using Choice = DialogRun::StopChoice;

// The window's side: the calls the run posted, and the operator side they reach.
class FakeWindow : public OperatorSeam, public RecordSeam {
public:
    explicit FakeWindow(DialogRun& run) : run_(run) {}

    std::unique_ptr<PostedOperatorSeam> Seam()
    {
        return std::make_unique<PostedOperatorSeam>(
            [this](std::function<void()> call) {
                const std::lock_guard lock(mutex_);
                calls_.push_back(std::move(call));
                posted_.notify_all();
            },
            *this, *this);
    }

    // Carries out the posted calls until the run's end has been taken; false when the
    // run stays silent for far longer than it needs.
    bool RunToEnd()
    {
        while (!finished) {
            std::function<void()> call;
            {
                std::unique_lock lock(mutex_);
                if (!posted_.wait_for(lock, std::chrono::seconds(30), [this] { return !calls_.empty(); })) {
                    return false;
                }
                call = std::move(calls_.front());
                calls_.pop_front();
            }
            call();
        }
        return true;
    }

    // Carries out the posted calls, looking at `done` at least every 10 ms, until it holds;
    // false when it does not within 60 seconds.
    bool RunUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::function<void()> call;
            {
                std::unique_lock lock(mutex_);
                if (!posted_.wait_for(lock, std::chrono::milliseconds(10), [this] { return !calls_.empty(); })) {
                    continue;
                }
                call = std::move(calls_.front());
                calls_.pop_front();
            }
            call();
        }
        return true;
    }

    // Waits until the run has posted its first call.
    bool AwaitFirstCall()
    {
        std::unique_lock lock(mutex_);
        return posted_.wait_for(lock, std::chrono::seconds(30), [this] { return !calls_.empty(); });
    }

    void Finished()
    {
        run_.Finish();
        finished = true;
    }

    void ShowMessage(const std::string& text) override { ShowMessageWithCause(text, {}); }
    void ShowMessageWithCause(const std::string& text, const std::string& /*cause*/) override
    {
        // As the dialogs do: a stop question the message makes stale closes first.
        run_.RunMessageShowing();
        staleAtMessage.push_back(run_.QuestionStale());
        messages.push_back(text);
    }
    void BeginWaitCursor() override { run_.BeginWaitCursor(); }
    void EndWaitCursor() override { run_.EndWaitCursor(); }
    void Progress(std::string_view step) override { label = run_.StepText(step, "\n"); }
    void SendingRecord(InitOutcome outcome) override { run_.SendingRecord(outcome); }
    void RecordStep(std::string_view step) override { Progress(step); }
    void ShowRecordNote(const std::string& note) override { databaseNotes.push_back(note); }

    std::vector<std::string> messages;
    std::vector<bool> staleAtMessage; // an open stop question was stale when the message came
    std::vector<std::string> databaseNotes;
    std::string label;
    bool finished = false;

private:
    DialogRun& run_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> calls_;
};

struct Asked {
    std::string question;
    std::string note;
};

class DialogRunTest : public ::testing::Test {
protected:
    // A run on no port: it stops at its first message and waits for the operator.
    void StartWaiting()
    {
        run.Start(window.Seam(), 0, "SN-000123", [this] { window.Finished(); });
        ASSERT_TRUE(window.AwaitFirstCall());
    }

    // A run a failed assertion left behind ends before the window it posts to.
    void TearDown() override { run.Abandon(); }

    DialogRun::AskYesNo Answer(bool yes)
    {
        return [this, yes](const std::string& question, const std::string& note) {
            asked.push_back({question, note});
            return yes;
        };
    }

    testing::PortsDirectory station; // keeps the run's log out of the user's folders
    CTecInstrument link;
    DialogRun run{link};
    FakeWindow window{run};
    std::vector<Asked> asked;
};

TEST_F(DialogRunTest, QuestionAndNoteFollowWhatTheRunIsDoing)
{
    struct Case {
        const char* name;
        bool sending;
        InitOutcome outcome;
        const char* question;
        const char* note;
    };
    const Case cases[] = {
        {"still initializing", false, InitOutcome::Success, kStopQuestion, kStopNoteNothingWritten},
        {"sending a success", true, InitOutcome::Success, kStopQuestionSending, kStopNoteUnitDone},
        {"sending a failure", true, InitOutcome::PortNotOpened, kStopQuestionSending, kStopNoteRunOver},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTecInstrument own;
        DialogRun fresh(own);
        if (c.sending) {
            fresh.SendingRecord(c.outcome);
        }
        EXPECT_EQ(fresh.StopQuestion(), (std::pair<std::string, std::string>{c.question, c.note}));
        // No run is active: nothing to stop, nothing asked.
        asked.clear();
        EXPECT_EQ(fresh.AskToStop(Answer(true)), Choice::Keep);
        EXPECT_TRUE(asked.empty());
        EXPECT_FALSE(fresh.TakeCloseAfterRun());
    }
}

TEST_F(DialogRunTest, StopChosenDuringRunRaisesTheTokenAndClosesAfterIt)
{
    StartWaiting();
    ASSERT_TRUE(run.Active());
    EXPECT_EQ(run.AskToStop(Answer(true)), Choice::Stopping);
    // Stopping already: no second question.
    EXPECT_EQ(run.AskToStop(Answer(true)), Choice::Keep);
    EXPECT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0].note, kStopNoteNothingWritten);
    EXPECT_EQ(run.StepText("Connecting", "\n"), std::string("Connecting\n") + kStoppingNote);
    EXPECT_FALSE(run.ShowsRecordNote());

    ASSERT_TRUE(window.RunToEnd());
    EXPECT_FALSE(run.Active());
    EXPECT_EQ(window.messages.size(), 1U);
    EXPECT_EQ(run.CursorDepth(), 0);
    EXPECT_TRUE(run.TakeCloseAfterRun());
    EXPECT_FALSE(run.TakeCloseAfterRun()); // once
}

// The system's stop (a signal) is the question's yes, without asking: between runs the
// window closes; during one the run stops and the window closes after it; a signal
// while the question is open decides for it.
TEST_F(DialogRunTest, SystemStopIsTheQuestionsYes)
{
    EXPECT_EQ(run.StopForSystem(), Choice::CloseNow);
    StartWaiting();
    EXPECT_EQ(run.StopForSystem(), Choice::Stopping);
    EXPECT_EQ(run.StopForSystem(), Choice::Keep);
    EXPECT_EQ(run.AskToStop(Answer(true)), Choice::Keep);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(run.StepText("Connecting", "\n"), std::string("Connecting\n") + kStoppingNote);
    ASSERT_TRUE(window.RunToEnd());
    EXPECT_TRUE(run.TakeCloseAfterRun());

    window.finished = false;
    StartWaiting();
    const auto signalWhileAsking = [this](const std::string& question, const std::string& note) {
        asked.push_back({question, note});
        EXPECT_FALSE(run.QuestionStale());
        EXPECT_EQ(run.StopForSystem(), Choice::Stopping);
        EXPECT_TRUE(run.QuestionStale()) << "the dialog closes the question at once";
        return false; // the operator's no comes too late
    };
    EXPECT_EQ(run.AskToStop(signalWhileAsking), Choice::Keep);
    ASSERT_TRUE(window.RunToEnd());
    EXPECT_TRUE(run.TakeCloseAfterRun());
}

TEST_F(DialogRunTest, StopDeclinedLeavesTheRunAlone)
{
    StartWaiting();
    EXPECT_EQ(run.AskToStop(Answer(false)), Choice::Keep);
    EXPECT_EQ(run.StepText("Connecting", "\n"), "Connecting");
    EXPECT_TRUE(run.ShowsRecordNote());
    ASSERT_TRUE(window.RunToEnd());
    EXPECT_FALSE(run.TakeCloseAfterRun());
    // The next run asks again, from a clean state.
    window.finished = false;
    StartWaiting();
    EXPECT_EQ(run.AskToStop(Answer(false)), Choice::Keep);
    EXPECT_EQ(asked.size(), 2U);
    ASSERT_TRUE(window.RunToEnd());
}

// The run's message comes while the question is open: the question is stale before the
// message shows (the dialog closes it), a Yes given to it stops nothing, and it is not
// asked again; the run's end leaves no question behind.
TEST_F(DialogRunTest, TheRunsMessageAndEndCloseTheQuestionForGood)
{
    StartWaiting();
    bool staleAfterEnd = false;
    // The question's own event loop carries out the run's calls, its end among them.
    const auto ask = [&](const std::string& question, const std::string& note) {
        asked.push_back({question, note});
        EXPECT_TRUE(window.RunToEnd());
        staleAfterEnd = run.QuestionStale();
        return true;
    };
    EXPECT_EQ(run.AskToStop(ask), Choice::Keep);
    EXPECT_EQ(asked.size(), 1U);
    EXPECT_EQ(window.staleAtMessage, (std::vector<bool>{true}));
    EXPECT_TRUE(staleAfterEnd);
    EXPECT_FALSE(run.QuestionStale()) << "no question is open any more";
    EXPECT_FALSE(run.TakeCloseAfterRun());
    EXPECT_FALSE(run.Active());
}

// Asked before the first write and left open while the writes begin: the question goes
// stale, a Yes to its words no longer true does not count, and it is asked again with the
// words of now.
TEST(DialogRunQuestion, ChangesItsWordsWhenTheFirstWriteGoesOut)
{
    k410sim::SimOptions slow;
    slow.replyDelayMs = 5;
    molvex::testing::SimulatedUnit unit(slow, 7);
    CTecInstrument link;
    DialogRun run(link);
    FakeWindow window(run);
    run.Start(window.Seam(), 7, "SN-000124", [&] { window.Finished(); });
    std::vector<Asked> asked;
    bool staleOnceWritten = false;
    const auto ask = [&](const std::string& question, const std::string& note) {
        asked.push_back({question, note});
        if (asked.size() == 1) {
            // The dialog's watch: the run goes on until the words no longer hold.
            EXPECT_TRUE(window.RunUntil([&] { return run.QuestionStale(); }));
            staleOnceWritten = link.EeWritesSent() > 0;
            return true;
        }
        return false;
    };
    EXPECT_EQ(run.AskToStop(ask), Choice::Keep);
    ASSERT_EQ(asked.size(), 2U);
    EXPECT_EQ(asked[0].question, kStopQuestion);
    EXPECT_EQ(asked[0].note, kStopNoteNothingWritten);
    EXPECT_TRUE(staleOnceWritten);
    EXPECT_EQ(asked[1].question, kStopQuestion);
    EXPECT_EQ(asked[1].note, kStopNoteWritten);
    // Neither answer stopped the run.
    ASSERT_TRUE(window.RunToEnd());
    EXPECT_EQ(window.messages, (std::vector<std::string>{kMsgSuccess}));
    EXPECT_FALSE(run.TakeCloseAfterRun());
}

// During a run its port stays selected in the list; a newcomer waits for the run's end.
TEST_F(DialogRunTest, ItsPortIsHeldAndANewcomerIsKeptForItsEnd)
{
    EXPECT_EQ(run.HeldPort(), 0);
    // A port with nothing behind it: the run ends at its message.
    run.Start(window.Seam(), 5, "SN-000125", [this] { window.Finished(); });
    EXPECT_EQ(run.HeldPort(), 5);
    run.PortArrived(0);
    run.PortArrived(9);
    run.PortArrived(0); // a later refresh without a newcomer keeps the one that came
    ASSERT_TRUE(window.RunToEnd());
    EXPECT_EQ(run.HeldPort(), 0);
    EXPECT_EQ(run.TakeArrivedPort(), 9);
    EXPECT_EQ(run.TakeArrivedPort(), 0); // once
}

TEST_F(DialogRunTest, AbandonEndsARunWaitingOnTheOperator)
{
    StartWaiting();
    run.Abandon();
    EXPECT_FALSE(run.Active());
    EXPECT_TRUE(window.messages.empty());
}

} // namespace
} // namespace molvex
