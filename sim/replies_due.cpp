#include "sim/replies_due.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "sim/serving_loop.h"

namespace k410sim {

namespace {

// Held while a loop is asked, so that no loop stops serving (and closes its terminal)
// in the middle of the question.
std::mutex& WatchMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::vector<ServingLoop*>& Watched()
{
    static std::vector<ServingLoop*> loops;
    return loops;
}

} // namespace

bool AnyReplyDue()
{
    const std::lock_guard lock(WatchMutex());
    return std::any_of(Watched().begin(), Watched().end(), [](const ServingLoop* loop) { return loop->ReplyDue(); });
}

void WatchReplies(ServingLoop& loop)
{
    const std::lock_guard lock(WatchMutex());
    Watched().push_back(&loop);
}

void UnwatchReplies(ServingLoop& loop)
{
    const std::lock_guard lock(WatchMutex());
    std::erase(Watched(), &loop);
}

} // namespace k410sim
