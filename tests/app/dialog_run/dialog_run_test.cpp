// The dialogs' run controller without a window system: the test's thread plays the
// window's, carrying out the run's posted calls when it chooses.

#include "app/dialog_run/dialog_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/resources/dialog_resources.h"
#include "tests/support/ports_directory.h"

namespace molvex {
namespace {

using namespace desktop;  // the stop texts
using Choice = DialogRun::StopChoice;

// The window's side: the calls the run posted, and the operator side they reach.
class FakeWindow : public OperatorSeam {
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
            *this);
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

    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void ShowMessageWithCause(const std::string& text, const std::string& /*cause*/) override
    {
        messages.push_back(text);
    }
    void BeginWaitCursor() override { run_.BeginWaitCursor(); }
    void EndWaitCursor() override { run_.EndWaitCursor(); }
    void Progress(std::string_view step) override { label = run_.StepText(step, "\n"); }
    void SendingRecord(InitOutcome outcome) override { run_.SendingRecord(outcome); }
    void ShowStationDatabaseNote(const std::string& note) override { databaseNotes.push_back(note); }

    std::vector<std::string> messages;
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

    testing::PortsDirectory station;  // keeps the run's log out of the user's folders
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
        asked.clear();
        // No run is active: a yes closes the window at once, a no keeps it.
        EXPECT_EQ(fresh.AskToStop(Answer(false)), Choice::Keep);
        EXPECT_EQ(fresh.AskToStop(Answer(true)), Choice::CloseNow);
        ASSERT_EQ(asked.size(), 2U);
        for (const Asked& a : asked) {
            EXPECT_EQ(a.question, c.question);
            EXPECT_EQ(a.note, c.note);
        }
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
    EXPECT_FALSE(run.ShowsStationDatabaseNote());

    ASSERT_TRUE(window.RunToEnd());
    EXPECT_FALSE(run.Active());
    EXPECT_EQ(window.messages.size(), 1U);
    EXPECT_EQ(run.CursorDepth(), 0);
    EXPECT_TRUE(run.TakeCloseAfterRun());
    EXPECT_FALSE(run.TakeCloseAfterRun());  // once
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
        EXPECT_EQ(run.StopForSystem(), Choice::Stopping);
        return false;  // the operator's no comes too late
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
    EXPECT_TRUE(run.ShowsStationDatabaseNote());
    ASSERT_TRUE(window.RunToEnd());
    EXPECT_FALSE(run.TakeCloseAfterRun());
    // The next run asks again, from a clean state.
    window.finished = false;
    StartWaiting();
    EXPECT_EQ(run.AskToStop(Answer(false)), Choice::Keep);
    EXPECT_EQ(asked.size(), 2U);
    ASSERT_TRUE(window.RunToEnd());
}

TEST_F(DialogRunTest, RunEndingWhileTheQuestionIsOpenClosesAtOnce)
{
    StartWaiting();
    // The question's own event loop carries out the run's calls, its end among them.
    const auto ask = [this](const std::string& /*question*/, const std::string& /*note*/) {
        EXPECT_TRUE(window.RunToEnd());
        return true;
    };
    EXPECT_EQ(run.AskToStop(ask), Choice::CloseNow);
    EXPECT_FALSE(run.TakeCloseAfterRun());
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
