// The run's record sinks as a list: what each Keep leaves, the order they complete, the
// causes below the message and the one note after it, the one deadline.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/procedure/record_sink.h"
#include "util/cancel_token.h"

namespace molvex {
namespace {

// Runs RecordSinks through its two phases with scripted sinks and checks what reaches the sinks
// and the seam. A script fixes what a sink answers to Keep and Complete; the sink writes its
// completion and the limit it got into the test's own variables, and the seam collects
// announcements and notes. Keep comes first and decides which sinks a later Complete reaches. One
// test goes through a table of scripts, the other checks the deadline and the cancel pointer.
struct SinkScript {
    bool leaves = false;   // Keep leaves something for Complete
    std::string cause;     // Keep's cause below the message
    bool completes = true; // Complete got it all there
    std::string note;      // Complete's note when it did not
};

// The list is moved into RecordSinks, so the test reads results through references to its own
// locals, which must outlive the sink.
class ScriptedSink final : public RecordSink {
public:
    ScriptedSink(int id, SinkScript script, std::vector<int>& completed, std::optional<SendLimit>& limit)
        : id_(id), script_(std::move(script)), completed_(completed), limit_(limit)
    {
    }
    bool Keep(const RunRecord& record, std::string* cause) override
    {
        EXPECT_EQ(record.serialAsked, "SN-1");
        *cause = script_.cause;
        return script_.leaves;
    }
    bool Complete(const SendLimit& limit, RecordSeam& /*seam*/, std::string* note) override
    {
        completed_.push_back(id_);
        // Each completed sink overwrites this, so with several the last one's limit remains; it
        // stays empty if none completes.
        limit_ = limit;
        *note = script_.note;
        return script_.completes;
    }

private:
    int id_;
    SinkScript script_;
    std::vector<int>& completed_;
    std::optional<SendLimit>& limit_;
};

class NoteSeam final : public RecordSeam {
public:
    void SendingRecord(InitOutcome outcome) override { sending.push_back(outcome); }
    void ShowRecordNote(const std::string& note) override { notes.push_back(note); }
    std::vector<InitOutcome> sending;
    std::vector<std::string> notes;
};

struct Case {
    const char* name;
    std::vector<SinkScript> sinks;
    std::string detailBefore;
    std::string detail;             // after Keep
    std::vector<int> completed;     // sinks completed, in order
    std::vector<std::string> notes; // shown after the message
};

TEST(RecordSinks, KeepThenCompleteAsEachSinkSays)
{
    const SinkScript idle{false, "", true, ""};
    const SinkScript went{true, "", true, ""};
    const SinkScript dbWaits{true, "", false, "db waits"};
    const SinkScript logBusy{true, "", false, "log busy"};
    // Fails with an empty note: joined with logBusy it must give "log busy", with no blank line
    // before it.
    const SinkScript silent{true, "", false, ""};
    const std::vector<Case> cases = {
        {"nothing left: no send, no note", {idle, idle}, "", "", {}, {}},
        {"each left, each failed: notes in list order, in one",
         {dbWaits, logBusy},
         "",
         "",
         {0, 1},
         {"db waits\nlog busy"}},
        {"only the second left, and it went", {idle, went}, "", "", {1}, {}},
        {"causes below what the message had",
         {{false, "cause a", true, ""}, {false, "cause b", true, ""}},
         "gone",
         "gone\ncause a\ncause b",
         {},
         {}},
        {"a failure with nothing to say adds no line", {silent, logBusy}, "", "", {0, 1}, {"log busy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> completed;
        std::optional<SendLimit> limit;
        RecordSinkList list;
        // The index serves as id, so {1} in a case means that just the second sink was completed.
        for (std::size_t i = 0; i < c.sinks.size(); ++i) {
            list.push_back(std::make_unique<ScriptedSink>(static_cast<int>(i), c.sinks[i], completed, limit));
        }
        NoteSeam seam;
        RecordSinks sinks(std::move(list), 3, seam);
        RunRecord record;
        record.serialAsked = "SN-1";
        std::string detail = c.detailBefore;
        sinks.Keep(record, &detail);
        EXPECT_EQ(detail, c.detail);
        // Keep runs before the operator's message, so the sending announcement has to wait for
        // Complete.
        EXPECT_TRUE(seam.sending.empty()) << "before the message";
        sinks.Complete(InitOutcome::Success, nullptr);
        EXPECT_EQ(completed, c.completed);
        // One announcement covers the whole list: {0, 1} completed still gives 1, and none
        // completed gives 0.
        EXPECT_EQ(seam.sending.size(), c.completed.empty() ? 0U : 1U);
        EXPECT_EQ(seam.notes, c.notes);
        // What was completed is not completed again.
        sinks.Complete(InitOutcome::Success, nullptr);
        // Both vectors accumulate over the two calls, so a repeated completion would show here as
        // {0, 1, 0, 1}.
        EXPECT_EQ(completed, c.completed);
        EXPECT_EQ(seam.notes, c.notes);
    }
}

TEST(RecordSinks, OneDeadlineFromTheMessageAndTheRunsCancel)
{
    std::vector<int> completed;
    std::optional<SendLimit> limit;
    RecordSinkList list;
    list.push_back(std::make_unique<ScriptedSink>(0, SinkScript{true, "", true, ""}, completed, limit));
    NoteSeam seam;
    RecordSinks sinks(std::move(list), 42, seam);
    std::string detail;
    RunRecord record;
    record.serialAsked = "SN-1";
    sinks.Keep(record, &detail);
    const CancelToken cancel;
    // Complete reads the clock somewhere between these two samples, so the deadline is checked as
    // a range: from before + 42 s to after + 42 s.
    const auto before = std::chrono::steady_clock::now();
    sinks.Complete(InitOutcome::EquipmentNotReady, &cancel);
    const auto after = std::chrono::steady_clock::now();
    // Stops the test here if no sink was completed, since the lines below dereference the
    // optional.
    ASSERT_TRUE(limit);
    EXPECT_GE(limit->until, before + std::chrono::seconds(42));
    EXPECT_LE(limit->until, after + std::chrono::seconds(42));
    // Compares addresses: the sink must get the run's own token, or a later stop would not reach
    // it.
    EXPECT_EQ(limit->cancel, &cancel);
    EXPECT_FALSE(limit->slides);
    EXPECT_EQ(seam.sending, std::vector<InitOutcome>{InitOutcome::EquipmentNotReady});
}

} // namespace
} // namespace molvex
