/*
 * Stands in for a serial device with a pseudo-terminal: a test holds the master end while the port
 * under test opens the slave path. PtyPair moves raw bytes and reads back the line settings, and
 * ScriptedPeer adds a thread that answers each received text from a script. Peers enter themselves
 * in a shared list, so AnyScriptedReplyDue can tell whether one of them still has work in hand.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>
#include <gtest/gtest.h>

namespace molvex::testing {
namespace {

unsigned SpeedToBaud(speed_t s)
{
    switch (s) {
    case B9600:
        return 9600;
    case B19200:
        return 19200;
    case B38400:
        return 38400;
    case B57600:
        return 57600;
    case B115200:
        return 115200;
    default:
        return 0;
    }
}

} // namespace

PtyPair::PtyPair()
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return;
    }
    // ptsname returns a static buffer, so the path is copied at once.
    slavePath_ = ptsname(master_);
    // Kept open so the master never reads EIO before the port opens; raw so nothing echoes.
    keepSlave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    tcgetattr(keepSlave_, &tio);
    cfmakeraw(&tio);
    tcsetattr(keepSlave_, TCSANOW, &tio);
    // Non-blocking is added to the flags already set, so a read with nothing queued returns
    // instead of stalling the test.
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPair::~PtyPair()
{
    HangUp();
}

// May be called more than once: each descriptor is set to -1 when closed, and the destructor calls
// this again.
void PtyPair::HangUp()
{
    if (keepSlave_ >= 0) {
        close(keepSlave_);
        keepSlave_ = -1;
    }
    if (master_ >= 0) {
        close(master_);
        master_ = -1;
    }
}

void PtyPair::Send(const std::string& bytes)
{
    // One write must take everything; a short write fails the test instead of being continued.
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

// Waits until portFd has the new bytes on top of those already unread: 3 waiting and 5 sent means
// 8. Nothing may read portFd meanwhile, or the count falls short and the wait lasts its full 5 s.
void PtyPair::Send(const std::string& bytes, int portFd)
{
    int before = 0;
    ioctl(portFd, FIONREAD, &before);
    Send(bytes);
    // The terminal hands bytes over asynchronously; wait until they are visible. Polled on
    // real time: nothing blocks until a count of bytes is in, and no virtual clock moves it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int now = 0;
    while (ioctl(portFd, FIONREAD, &now) == 0 && now < before + static_cast<int>(bytes.size()) &&
           std::chrono::steady_clock::now() < until) {
        usleep(200);
    }
}

// The quiet time starts again after each chunk, so this returns once the line has been still for
// quietMs.
std::string PtyPair::ReceiveAll(int quietMs)
{
    std::string out;
    for (;;) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, quietMs) <= 0 || (p.revents & POLLIN) == 0) {
            return out;
        }
        char buffer[256];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) {
            return out;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

unsigned PtyPair::OutputBaud() const
{
    // On Linux the master reports the slave's settings, so this shows the speed the port has set.
    termios tio{};
    tcgetattr(master_, &tio);
    return SpeedToBaud(cfgetospeed(&tio));
}

unsigned PtyPair::ControlFlags() const
{
    termios tio{};
    tcgetattr(master_, &tio);
    return static_cast<unsigned>(tio.c_cflag);
}

namespace {

// Held while a peer is asked, so that none goes away in the middle of the question.
std::mutex& PeersMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Touched only with PeersMutex held.
std::vector<const ScriptedPeer*>& Peers()
{
    static std::vector<const ScriptedPeer*> peers;
    return peers;
}

} // namespace

bool AnyScriptedReplyDue()
{
    const std::lock_guard lock(PeersMutex());
    return std::any_of(Peers().begin(), Peers().end(), [](const ScriptedPeer* peer) { return peer->ReplyDue(); });
}

// The thread starts in the initializer list, so whatever Serve uses must be declared before
// thread_.
ScriptedPeer::ScriptedPeer(Script script, bool rawReplies)
    : script_(std::move(script)), rawReplies_(rawReplies), thread_([this] { Serve(); })
{
    const std::lock_guard lock(PeersMutex());
    Peers().push_back(this);
}

ScriptedPeer::~ScriptedPeer()
{
    {
        // Off the list before the thread stops, so AnyScriptedReplyDue cannot ask a peer that is
        // being torn down. The lock is released before the join.
        const std::lock_guard lock(PeersMutex());
        std::erase(Peers(), this);
    }
    stop_ = true;
    thread_.join();
}

bool ScriptedPeer::ReplyDue() const
{
    int unread = 0;
    // Covers bytes still queued in the terminal as well as bytes already taken out but not yet
    // answered.
    return working_.load() || (ioctl(pty_.Master(), FIONREAD, &unread) == 0 && unread > 0);
}

std::string ScriptedPeer::Transcript() const
{
    const std::lock_guard lock(mutex_);
    return transcript_;
}

// Polls on real time: the peer's thread cannot wake a waiting test.
std::string ScriptedPeer::TranscriptEndingWith(const std::string& suffix) const
{
    // On time-out the text so far is returned anyway, so a failed comparison shows what did
    // arrive.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::string text = Transcript();
    while (!text.ends_with(suffix) && std::chrono::steady_clock::now() < until) {
        usleep(500);
        text = Transcript();
    }
    return text;
}

void ScriptedPeer::Serve()
{
    // Kept across reads, as a text may come in pieces: "VE" and then "R?\r" reach the script as
    // "VER?".
    std::string pending;
    while (!stop_) {
        pollfd p{pty_.Master(), POLLIN, 0};
        // The short poll lets the loop notice stop_ within about 5 ms when nothing arrives.
        if (poll(&p, 1, 5) <= 0 || (p.revents & POLLIN) == 0) {
            continue;
        }
        char buffer[256];
        working_ = true; // before the read empties the terminal's queue
        const ssize_t n = read(pty_.Master(), buffer, sizeof buffer);
        if (n <= 0) {
            working_ = false;
            continue;
        }
        {
            // The lock covers the append alone, so the script runs without it, and a text is in
            // the transcript before its reply goes out.
            const std::lock_guard lock(mutex_);
            transcript_.append(buffer, static_cast<std::size_t>(n));
        }
        for (ssize_t i = 0; i < n; ++i) {
            const char c = buffer[i];
            if (c != '\r' && c != '\n') {
                pending.push_back(c);
                continue;
            }
            // Either character ends a text, so the line feed of a CR LF pair finds pending empty
            // and must not run the script a second time.
            if (pending.empty()) {
                continue;
            }
            // A script that returns no value leaves the text unanswered.
            if (const auto reply = script_(pending)) {
                const std::string line = rawReplies_ ? *reply : *reply + "\r\n";
                [[maybe_unused]] const ssize_t w = write(pty_.Master(), line.data(), line.size());
            }
            pending.clear();
        }
        // Cleared only after the replies to the whole chunk are written, so ReplyDue stays true
        // while the script works.
        working_ = false;
    }
}

} // namespace molvex::testing
