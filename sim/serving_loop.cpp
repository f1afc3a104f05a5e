#include "sim/serving_loop.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "sim/line_settings.h"
#include "sim/posix_util.h"
#include "sim/replies_due.h"

namespace k410sim {

namespace {

// Longest wait in one turn of the serving loop, so that Stop is prompt.
constexpr auto kIdleWait = std::chrono::milliseconds(20);
// While nobody has the device open the master only reports a hang-up; look this often.
constexpr auto kNoPeerWait = std::chrono::milliseconds(2);
// A real unit's line buffer is small; a longer text without a line end is noise.
constexpr std::size_t kMaxTextLength = 1024;
// Received bytes not yet taken in: past this the unit loses input as a real one overruns.
constexpr std::size_t kMaxInbox = 64 * 1024;

timespec ToTimespec(Clock::duration d)
{
    if (d < Clock::duration::zero()) {
        d = Clock::duration::zero();
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

} // namespace

bool ServingLoop::OpenTerminal(std::string* error)
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        SetError(error, ErrnoText("posix_openpt"));
        return false;
    }
    char name[128] = {};
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 || ::ptsname_r(master_, name, sizeof name) != 0) {
        SetError(error, ErrnoText("cannot prepare the pseudo-terminal"));
        CloseAll();
        return false;
    }
    const int flags = ::fcntl(master_, F_GETFL);
    if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
        SetError(error, ErrnoText("cannot make the pseudo-terminal non-blocking"));
        CloseAll();
        return false;
    }
    // The slave is never held here: the tool looks for other programs that have the
    // device open. Line settings are set and read through the master, which shares them.
    termios t{};
    if (::tcgetattr(master_, &t) != 0) {
        SetError(error, ErrnoText("tcgetattr"));
        CloseAll();
        return false;
    }
    // Nothing echoes or gets translated before the tool sets the line up itself.
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&t, B38400);
    ::cfsetospeed(&t, B38400);
    if (::tcsetattr(master_, TCSANOW, &t) != 0) {
        SetError(error, ErrnoText("tcsetattr"));
        CloseAll();
        return false;
    }
    std::lock_guard lock(shared_.mutex);
    shared_.devicePath = name;
    return true;
}

void ServingLoop::CloseAll()
{
    CloseFd(master_);
    transcript_.CloseFile();
}

void ServingLoop::Start()
{
    inbox_.clear();
    replies_.Drop();
    text_.clear();
    textGarbled_ = false;
    {
        std::lock_guard lock(shared_.mutex);
        unitNumber_ = shared_.unitNumber;
        connected_ = shared_.connected;
    }
    stop_.store(false);
    PublishDue();
    WatchReplies(*this);
    thread_ = std::thread([this] { Serve(); });
}

void ServingLoop::Stop()
{
    if (!thread_.joinable()) {
        return;
    }
    UnwatchReplies(*this);
    stop_.store(true);
    thread_.join();
    CloseAll();
}

void ServingLoop::Serve()
{
    const auto current = [this](bool& hangUp) {
        std::lock_guard lock(shared_.mutex);
        hangUp = shared_.unit.HangUpDue(shared_.options);
        if (shared_.unitNumber != unitNumber_ || shared_.connected != connected_) {
            // Another unit, or none: what the last one was hearing or saying is lost.
            unitNumber_ = shared_.unitNumber;
            connected_ = shared_.connected;
            inbox_.clear();
            replies_.Drop();
            text_.clear();
            textGarbled_ = false;
        }
        return shared_.options;
    };
    while (!stop_.load()) {
        bool hangUp = false;
        SimOptions opts = current(hangUp);
        if (hangUp) {
            break;
        }
        Clock::duration byteTime = opts.paceAtLineRate ? ByteTime(opts.baud) : Clock::duration::zero();

        Clock::time_point now = Clock::now();
        Clock::time_point wake = now + kIdleWait;
        if (!inbox_.empty()) {
            wake = std::min(wake, inbox_.front().at);
        }
        if (!replies_.HasUnsent() && replies_.HasQueued()) {
            wake = std::min(wake, replies_.NextDue(byteTime));
        }
        if (replies_.HasHeld()) {
            wake = std::min(wake, replies_.HeldRelease());
        }
        pollfd fd{master_, POLLIN, 0};
        if (replies_.HasUnsent()) {
            fd.events = POLLIN | POLLOUT;
        }
        const timespec timeout = ToTimespec(wake - now);
        int ready = ::ppoll(&fd, 1, &timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        bool peer = true;
        if (ready > 0 && (fd.revents & POLLIN) == 0 && (fd.revents & (POLLHUP | POLLERR)) != 0) {
            // Nobody has the device open: the master reports a hang-up at once, every time.
            peer = false;
            ready = 0;
        }
        // Options changed while we waited apply to what arrived meanwhile.
        opts = current(hangUp);
        if (hangUp) {
            break;
        }
        byteTime = opts.paceAtLineRate ? ByteTime(opts.baud) : Clock::duration::zero();
        replies_.SetAdapterLatency(std::chrono::milliseconds(std::max(opts.adapterLatencyMs, 0)));
        if (ready > 0 && (fd.revents & POLLIN) != 0) {
            working_.store(true); // before the read empties the terminal's queue
            peer = ReadMaster(opts, byteTime);
        }
        if (!peer) {
            // What the unit says to a line nobody listens on is lost, as on a real line.
            replies_.Drop();
            const timespec pause = ToTimespec(kNoPeerWait);
            ::nanosleep(&pause, nullptr);
        }

        now = Clock::now();
        while (!inbox_.empty() && inbox_.front().at <= now) {
            const Arrival a = inbox_.front();
            inbox_.pop_front();
            if (a.byte == '\r' || a.byte == '\n') {
                const bool complete = !text_.empty() && !textGarbled_;
                const std::string line = std::move(text_);
                text_.clear();
                textGarbled_ = false;
                if (complete && Handle(line, a.at)) {
                    hangUp = true;
                    break;
                }
            } else if (text_.size() < kMaxTextLength) {
                text_ += a.byte;
                textGarbled_ = textGarbled_ || a.garbled;
            } else {
                textGarbled_ = true;
            }
        }
        if (hangUp) {
            break;
        }
        replies_.WriteDue(master_, byteTime, now);
        PublishDue();
    }
    if (!stop_.load()) {
        // Hung up: the tool sees the line drop and the device path goes away.
        {
            std::lock_guard lock(shared_.mutex);
            shared_.serving = false;
        }
        UnwatchReplies(*this);
        CloseAll();
    }
}

void ServingLoop::PublishDue()
{
    // A full line is the tool's to read; nothing more is on its way until it does.
    const bool queued = replies_.HasQueued() && !replies_.HasUnsent();
    Clock::time_point due = queued ? replies_.FirstDue() : Clock::time_point::max();
    if (replies_.HasHeld() && !replies_.HasUnsent()) {
        due = std::min(due, replies_.HeldRelease());
    }
    nextDue_.store(due.time_since_epoch().count());
    working_.store(!inbox_.empty());
}

bool ServingLoop::ReplyDue() const
{
    int unread = 0;
    if (::ioctl(master_, FIONREAD, &unread) == 0 && unread > 0) {
        return true;
    }
    return working_.load() || Clock::now().time_since_epoch().count() >= nextDue_.load();
}

bool ServingLoop::ReadMaster(const SimOptions& opts, Clock::duration byteTime)
{
    char buffer[4096];
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n < 0) {
        return errno == EAGAIN || errno == EINTR;
    }
    if (n == 0) {
        return true;
    }
    const Clock::time_point readAt = Clock::now();
    // Judged before the bytes show in the transcript, so that a test that waits for
    // them there may then change the line settings safely.
    termios t{};
    const bool understood = ::tcgetattr(master_, &t) == 0 && LineMatches(t, opts.baud);
    const auto count = static_cast<std::size_t>(n);
    transcript_.Append(buffer, count);
    if (!connected_) {
        return true; // the adapter takes the bytes in; no unit is there to hear them
    }
    for (std::size_t i = 0; i < count; ++i) {
        const Clock::time_point at = arrivals_.ArrivalOf(readAt, byteTime);
        if (inbox_.size() >= kMaxInbox) {
            break; // overrun: the unit never sees the rest
        }
        inbox_.push_back({buffer[i], !understood, at});
    }
    return true;
}

bool ServingLoop::Handle(const std::string& line, Clock::time_point at)
{
    Unit::Outcome outcome;
    int delayMs = 0;
    {
        std::lock_guard lock(shared_.mutex);
        if (!shared_.connected || shared_.unitNumber != unitNumber_) {
            return false; // the unit that heard the text's start is gone
        }
        outcome = shared_.unit.Execute(line, shared_.options);
        delayMs = shared_.options.replyDelayMs;
    }
    if (outcome.eeChanged) {
        shared_.SaveEe();
    }
    if (outcome.hangUp) {
        return true;
    }
    const Clock::time_point due = at + std::chrono::milliseconds(std::max(delayMs, 0));
    for (auto& reply : outcome.lines) {
        if (!replies_.Push(reply + "\r\n", due)) {
            // The tool is not reading; a unit does not keep talking into a full line.
            std::lock_guard lock(shared_.mutex);
            ++shared_.repliesDropped;
        }
    }
    return false;
}

} // namespace k410sim
