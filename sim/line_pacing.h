#pragma once
// The unit's timing on the line: when a received byte is in, and when each reply
// leaves. Unpaced, bytes are in as they are read and a reply leaves whole once due;
// paced, every byte takes its wire time at the line rate both ways.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

namespace k410sim {

using Clock = std::chrono::steady_clock;

// Ten bits a byte (start, eight data, stop) at `baud`; zero for a rate of zero.
Clock::duration ByteTime(std::uint32_t baud);

// When each received byte is in: when it was read, or when paced, its own wire time
// after the previous one.
class ArrivalPacing {
public:
    Clock::time_point ArrivalOf(Clock::time_point readAt, Clock::duration byteTime);

private:
    Clock::time_point lastIn_{};
};

// Replies waiting for their time, and bytes whose time has come that the terminal
// has not taken yet. Past a bound the unit drops replies nobody reads. Behind a
// simulated USB adapter, bytes that have left the unit reach the terminal in packets of
// kAdapterPacketBytes; a shorter rest is held until the adapter's latency timer has run
// out since its first byte came in, as an FTDI chip does.
inline constexpr std::size_t kAdapterPacketBytes = 62; // an FTDI packet of 64 less its two status bytes

class ReplyQueue {
public:
    // Queues `bytes` to leave at `due`; false (and nothing queued) when the bound is reached.
    bool Push(std::string bytes, Clock::time_point due);
    // When the next queued byte is due; only meaningful while HasQueued.
    Clock::time_point NextDue(Clock::duration byteTime) const;
    bool HasQueued() const { return !queue_.empty(); }
    bool HasUnsent() const { return !unsent_.empty(); }
    // When the first queued reply was due to start, however far it has gone out.
    Clock::time_point FirstDue() const { return queue_.front().due; }
    // Bytes held in the simulated adapter, and when they leave it.
    bool HasHeld() const { return !held_.empty(); }
    Clock::time_point HeldRelease() const { return heldSince_ + adapterLatency_; }
    // Sets the simulated adapter's latency timer; zero: no adapter, bytes go on at once.
    void SetAdapterLatency(Clock::duration latency) { adapterLatency_ = latency; }
    // Writes to `fd` what is due at `now`, as far as the terminal takes it.
    void WriteDue(int fd, Clock::duration byteTime, Clock::time_point now);
    // Forgets everything queued or unsent (a line nobody listens on, or a fresh start).
    void Drop();

private:
    struct Pending {
        std::string bytes;
        std::size_t next = 0;
        Clock::time_point due;
    };

    std::deque<Pending> queue_;
    std::string held_; // bytes that have left the unit and wait in the adapter for a full packet or its timer
    Clock::time_point heldSince_{};
    Clock::duration adapterLatency_{};
    std::string unsent_;          // bytes whose time has come but that the terminal has not taken yet
    std::size_t queuedBytes_ = 0; // in queue_ and unsent_ together
    Clock::time_point lastOut_{};
};

} // namespace k410sim
