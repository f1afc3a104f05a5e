#include "app/desktop/gui_thread_seam.h"

#include <QObject>
#include <condition_variable>
#include <mutex>

namespace molvex::desktop {

struct GuiThreadSeam::Hand {
    std::mutex mutex;
    std::condition_variable acknowledged;
    bool abandoned = false;
    unsigned long long shown = 0;  // messages the operator has acknowledged
};

GuiThreadSeam::GuiThreadSeam(QObject& context, OperatorSeam& gui, int port, std::string serial)
    : context_(context), gui_(gui), port_(port), serial_(std::move(serial)), hand_(std::make_shared<Hand>())
{
}

GuiThreadSeam::~GuiThreadSeam() = default;

void GuiThreadSeam::Post(std::function<void()> call)
{
    {
        const std::lock_guard lock(hand_->mutex);
        if (hand_->abandoned) {
            return;
        }
    }
    // Queued calls to one receiver are delivered in the order they were posted.
    QMetaObject::invokeMethod(&context_, std::move(call), Qt::QueuedConnection);
}

void GuiThreadSeam::ShowMessage(const std::string& text)
{
    ShowMessageWithCause(text, {});
}

void GuiThreadSeam::ShowMessageWithCause(const std::string& text, const std::string& cause)
{
    unsigned long long number = 0;
    {
        const std::lock_guard lock(hand_->mutex);
        if (hand_->abandoned) {
            return;
        }
        number = hand_->shown + 1;
    }
    Post([this, hand = hand_, text, cause, number] {
        if (cause.empty()) {
            gui_.ShowMessage(text);
        } else {
            gui_.ShowMessageWithCause(text, cause);
        }
        {
            const std::lock_guard lock(hand->mutex);
            hand->shown = number;
        }
        hand->acknowledged.notify_all();
    });
    std::unique_lock lock(hand_->mutex);
    hand_->acknowledged.wait(lock, [&] { return hand_->abandoned || hand_->shown >= number; });
}

void GuiThreadSeam::BeginWaitCursor()
{
    Post([this] { gui_.BeginWaitCursor(); });
}

void GuiThreadSeam::EndWaitCursor()
{
    Post([this] { gui_.EndWaitCursor(); });
}

void GuiThreadSeam::Progress(std::string_view step)
{
    Post([this, text = std::string(step)] { gui_.Progress(text); });
}

void GuiThreadSeam::Abandon()
{
    {
        const std::lock_guard lock(hand_->mutex);
        hand_->abandoned = true;
    }
    hand_->acknowledged.notify_all();
}

} // namespace molvex::desktop
