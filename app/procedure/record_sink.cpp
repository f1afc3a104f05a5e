#include "app/procedure/record_sink.h"

#include <utility>

namespace molvex {
namespace {

// `line` below what `text` holds already.
void AddLine(std::string& text, const std::string& line)
{
    if (!line.empty()) {
        text += (text.empty() ? "" : "\n") + line;
    }
}

} // namespace

RecordSinks::RecordSinks(RecordSinkList sinks, int timeoutSeconds, RecordSeam& seam)
    : sinks_(std::move(sinks)), left_(sinks_.size(), false), timeout_(timeoutSeconds), seam_(seam)
{
}

void RecordSinks::Keep(const RunRecord& record, std::string* detail)
{
    for (std::size_t i = 0; i < sinks_.size(); ++i) {
        std::string cause;
        left_[i] = sinks_[i]->Keep(record, &cause);
        AddLine(*detail, cause);
    }
}

void RecordSinks::Complete(InitOutcome outcome, const CancelToken* cancel)
{
    bool any = false;
    for (const bool left : left_) {
        any = any || left;
    }
    if (!any) {
        return;
    }
    seam_.SendingRecord(outcome);
    // One deadline for all of it, from the message on.
    const SendLimit limit{std::chrono::steady_clock::now() + timeout_, cancel, false};
    std::string notes;
    for (std::size_t i = 0; i < sinks_.size(); ++i) {
        if (!left_[i]) {
            continue;
        }
        left_[i] = false;
        if (std::string note; !sinks_[i]->Complete(limit, seam_, &note)) {
            AddLine(notes, note);
        }
    }
    if (!notes.empty()) {
        seam_.ShowRecordNote(notes);
    }
}

} // namespace molvex
