/*
 * Plays the tool's end of a serial line: opens a terminal path without blocking, sets it raw,
 * writes whole texts and reads replies against a deadline. ReadLine and ReadFor both fetch bytes
 * through ReadChunk and share pending_, which holds what arrived beyond the last line returned.
 * The free functions watch the simulator's transcript grow, so a test knows its text was heard
 * before it judges the silence that follows.
 */
#include "tests/sim/test_line.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "sim/k410_simulator.h"

namespace k410sim::testing {

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

// Long enough for a simulator that wrongly answers to be caught, short enough to keep tests quick.
constexpr auto kAnswerWindow = 150ms;

} // namespace

TestLine::TestLine(const std::string& path, speed_t speed, tcflag_t frame)
{
    // O_NOCTTY keeps the line from becoming the test's controlling terminal. O_NONBLOCK makes a
    // full or empty queue show as EAGAIN, which Send and ReadChunk handle by polling.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        ADD_FAILURE() << "cannot open " << path << ": " << std::strerror(errno);
        return;
    }
    Configure(speed, frame);
}

TestLine::~TestLine()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void TestLine::Configure(speed_t speed, tcflag_t frame)
{
    termios t{};
    ASSERT_EQ(::tcgetattr(fd_, &t), 0);
    ::cfmakeraw(&t);
    // The old frame bits go first because cfmakeraw has just set CS8: CS7 or-ed onto CS8 would
    // still read as CS8.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= frame | CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    ASSERT_EQ(::tcsetattr(fd_, TCSANOW, &t), 0);
}

void TestLine::Send(std::string_view text)
{
    // A write may take just part of the text, so what it took is cut off the front and the rest
    // goes round again.
    while (!text.empty()) {
        const ssize_t n = ::write(fd_, text.data(), text.size());
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        ASSERT_GT(n, 0) << std::strerror(errno);
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::optional<std::string> TestLine::ReadLine(std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (true) {
        const std::size_t cr = pending_.find('\r');
        if (cr != std::string::npos) {
            std::string line;
            // Line feeds are dropped here as well, since one may arrive in a later chunk than its
            // carriage return and then stands at the front of the next line.
            for (const char c : pending_.substr(0, cr)) {
                if (c != '\n') {
                    line += c;
                }
            }
            pending_.erase(0, cr + 1);
            // The line feed after the carriage return belongs to this line.
            if (!pending_.empty() && pending_.front() == '\n') {
                pending_.erase(0, 1);
            }
            return line;
        }
        if (!ReadChunk(deadline, pending_)) {
            // An unfinished line stays in pending_, so a later call can still complete it.
            return std::nullopt; // timed out or hung up
        }
    }
}

bool TestLine::ReadChunk(Clock::time_point deadline, std::string& into)
{
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) {
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        // A time-out and an interrupted poll both go back to the deadline check, which alone
        // decides whether to give up.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0 || errno != EAGAIN) {
            return false;
        }
    }
}

// Starts with what earlier ReadLine calls left over, then reads until the window closes; a quiet
// line therefore costs the full window.
std::string TestLine::ReadFor(std::chrono::milliseconds window)
{
    std::string all = std::move(pending_);
    pending_.clear();
    const auto deadline = Clock::now() + window;
    while (ReadChunk(deadline, all)) {
    }
    return all;
}

// Polls on real time: the simulator cannot wake a waiting test.
bool WaitForTranscript(const Simulator& sim, std::size_t size)
{
    const auto deadline = Clock::now() + 2s;
    while (sim.Transcript().size() < size) {
        if (Clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::string SendAndCollect(TestLine& line, const Simulator& sim, std::string_view text)
{
    // Counted before sending, as the transcript holds earlier texts too: with 40 bytes in it and a
    // text of 7, the wait is for 47.
    const std::size_t before = sim.Transcript().size();
    line.Send(text);
    EXPECT_TRUE(WaitForTranscript(sim, before + text.size()));
    return line.ReadFor(kAnswerWindow);
}

} // namespace k410sim::testing
