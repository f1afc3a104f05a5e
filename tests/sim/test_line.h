#pragma once
// The tool's side of the line for simulator tests: the slave opened and set up with
// plain POSIX calls, the way a serial port would be.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <termios.h>

namespace k410sim {
class Simulator;
}

namespace k410sim::testing {

class TestLine {
public:
    // Opens `path` raw, 8N1 at `speed` unless `frame` says otherwise (CSIZE, PARENB, CSTOPB bits).
    explicit TestLine(const std::string& path, speed_t speed = B38400, tcflag_t frame = CS8);
    ~TestLine();
    TestLine(const TestLine&) = delete;
    TestLine& operator=(const TestLine&) = delete;

    int Fd() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    void Configure(speed_t speed, tcflag_t frame = CS8);
    void Send(std::string_view text);

    // One reply line up to its CR, line feeds dropped; nullopt when none is complete in time.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // Everything that arrives within `window`.
    std::string ReadFor(std::chrono::milliseconds window);

private:
    // Appends what one read brings before `deadline`; false on time-out or hang-up.
    bool ReadChunk(std::chrono::steady_clock::time_point deadline, std::string& into);

    int fd_ = -1;
    std::string pending_;
};

// Waits until the simulator has taken in at least `size` bytes; false after 2 s.
bool WaitForTranscript(const Simulator& sim, std::size_t size);

// Silence after the simulator has read `text`: sends it, waits until the simulator has
// read it, then gives it a short moment to answer. Returns what came back.
std::string SendAndCollect(TestLine& line, const Simulator& sim, std::string_view text);

} // namespace k410sim::testing
