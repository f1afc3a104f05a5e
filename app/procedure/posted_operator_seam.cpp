#include "app/procedure/posted_operator_seam.h"

#include <condition_variable>
#include <mutex>

namespace molvex {

struct PostedOperatorSeam::Hand {
    std::mutex mutex;
    std::condition_variable acknowledged;
    bool abandoned = false;
    unsigned long long shown = 0; // messages the operator has acknowledged
};

PostedOperatorSeam::PostedOperatorSeam(Poster poster, OperatorSeam& gui, RecordSeam& guiRecords)
    : poster_(std::move(poster)), gui_(gui), guiRecords_(guiRecords), hand_(std::make_shared<Hand>())
{
}

PostedOperatorSeam::~PostedOperatorSeam() = default;

void PostedOperatorSeam::Post(std::function<void()> call)
{
    {
        const std::lock_guard lock(hand_->mutex);
        if (hand_->abandoned) {
            return;
        }
    }
    // Called with the mutex released, so a poster that runs the call in place can still lock it
    // for a message.
    poster_(std::move(call));
}

void PostedOperatorSeam::ShowMessage(const std::string& text)
{
    ShowMessageWithCause(text, {});
}

void PostedOperatorSeam::ShowMessageWithCause(const std::string& text, const std::string& cause)
{
    ShowAndWait([this, text, cause] {
        if (cause.empty()) {
            gui_.ShowMessage(text);
        } else {
            gui_.ShowMessageWithCause(text, cause);
        }
    });
}

void PostedOperatorSeam::ShowRecordNote(const std::string& note)
{
    ShowAndWait([this, note] { guiRecords_.ShowRecordNote(note); });
}

void PostedOperatorSeam::SendingRecord(InitOutcome outcome)
{
    Post([this, outcome] { guiRecords_.SendingRecord(outcome); });
}

void PostedOperatorSeam::RecordStep(std::string_view step)
{
    Post([this, text = std::string(step)] { guiRecords_.RecordStep(text); });
}

void PostedOperatorSeam::ShowAndWait(std::function<void()> show)
{
    unsigned long long number = 0;
    {
        const std::lock_guard lock(hand_->mutex);
        if (hand_->abandoned) {
            return;
        }
        number = hand_->shown + 1;
    }
    Post([hand = hand_, show = std::move(show), number] {
        show();
        {
            const std::lock_guard lock(hand->mutex);
            hand->shown = number;
        }
        hand->acknowledged.notify_all();
    });
    std::unique_lock lock(hand_->mutex);
    hand_->acknowledged.wait(lock, [&] { return hand_->abandoned || hand_->shown >= number; });
}

void PostedOperatorSeam::BeginWaitCursor()
{
    Post([this] { gui_.BeginWaitCursor(); });
}

void PostedOperatorSeam::EndWaitCursor()
{
    Post([this] { gui_.EndWaitCursor(); });
}

void PostedOperatorSeam::Progress(std::string_view step)
{
    // The characters are copied because the view may be dangling once the call runs.
    Post([this, text = std::string(step)] { gui_.Progress(text); });
}

void PostedOperatorSeam::Abandon()
{
    {
        const std::lock_guard lock(hand_->mutex);
        hand_->abandoned = true;
    }
    hand_->acknowledged.notify_all();
}

} // namespace molvex
