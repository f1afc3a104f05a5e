#include "sim/line_pacing.h"

#include <algorithm>
#include <unistd.h>

namespace k410sim {

namespace {

// Replies not yet taken by the tool: past this the unit drops replies nobody reads.
constexpr std::size_t kMaxOutput = 64 * 1024;

} // namespace

Clock::duration ByteTime(std::uint32_t baud)
{
    if (baud == 0) {
        return Clock::duration::zero();
    }
    return std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(10'000'000'000LL / baud));
}

Clock::time_point ArrivalPacing::ArrivalOf(Clock::time_point readAt, Clock::duration byteTime)
{
    if (byteTime <= Clock::duration::zero()) {
        return readAt;
    }
    // A byte is in only when its own wire time after the previous one has passed.
    lastIn_ = std::max(readAt, lastIn_) + byteTime;
    return lastIn_;
}

bool ReplyQueue::Push(std::string bytes, Clock::time_point due)
{
    if (queuedBytes_ + bytes.size() > kMaxOutput) {
        return false;
    }
    queuedBytes_ += bytes.size();
    queue_.push_back({std::move(bytes), 0, due});
    return true;
}

Clock::time_point ReplyQueue::NextDue(Clock::duration byteTime) const
{
    const Pending& p = queue_.front();
    if (byteTime == Clock::duration::zero()) {
        return p.due;
    }
    return std::max(p.due, lastOut_) + byteTime;
}

void ReplyQueue::WriteDue(int fd, Clock::duration byteTime, Clock::time_point now)
{
    // Move what is due into `unsent_` (through the adapter, when there is one): whole
    // replies, or when paced, each byte once its absolute deadline has passed, so that
    // pacing does not drift with late wake-ups.
    std::string& out = adapterLatency_ > Clock::duration::zero() ? held_ : unsent_;
    const bool heldEmpty = held_.empty();
    while (!queue_.empty()) {
        Pending& p = queue_.front();
        if (byteTime == Clock::duration::zero()) {
            if (p.due > now) {
                break;
            }
            out.append(p.bytes, p.next);
            queue_.pop_front();
            continue;
        }
        const Clock::time_point deadline = std::max(p.due, lastOut_) + byteTime;
        if (deadline > now) {
            break;
        }
        out += p.bytes[p.next++];
        lastOut_ = deadline;
        if (p.next == p.bytes.size()) {
            queue_.pop_front();
        }
    }
    if (heldEmpty && !held_.empty()) {
        heldSince_ = now;
    }
    if (held_.size() >= kAdapterPacketBytes || (!held_.empty() && now >= HeldRelease())) {
        // Whole packets go at once; a short rest only once the timer ran out, and its timer
        // starts again with the next byte.
        const std::size_t whole = held_.size() - held_.size() % kAdapterPacketBytes;
        const std::size_t release = now >= HeldRelease() ? held_.size() : whole;
        unsent_.append(held_, 0, release);
        held_.erase(0, release);
        heldSince_ = now;
    }
    while (!unsent_.empty()) {
        const ssize_t n = ::write(fd, unsent_.data(), unsent_.size());
        if (n <= 0) {
            break; // the tool is not reading; try again when the terminal takes more
        }
        unsent_.erase(0, static_cast<std::size_t>(n));
        queuedBytes_ -= static_cast<std::size_t>(n);
    }
}

void ReplyQueue::Drop()
{
    queue_.clear();
    held_.clear();
    unsent_.clear();
    queuedBytes_ = 0;
}

} // namespace k410sim
