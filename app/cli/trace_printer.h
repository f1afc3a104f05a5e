#pragma once
// The console programs' trace printer: a platform that writes the debug lines (the --trace
// exchange, time-out notes) readably to a stream and keeps the clock of the one it wraps.

#include <mutex>
#include <ostream>
#include <string>

#include "util/platform.h"

namespace molvex::cli {

class TracePrinter final : public Platform {
public:
    TracePrinter(Platform& inner, std::ostream& out) : inner_(inner), out_(out) {}

    std::uint32_t TickCount() override { return inner_.TickCount(); }
    void Sleep(std::uint32_t ms) override { inner_.Sleep(ms); }
    void WaitReadable(int fd, std::uint32_t ms) override { inner_.WaitReadable(fd, ms); }
    void WaitWritable(int fd, std::uint32_t ms) override { inner_.WaitWritable(fd, ms); }
    void SleepMicros(std::uint32_t us) override { inner_.SleepMicros(us); }
    void Pause(std::uint32_t ms, const CancelToken* stop) override { inner_.Pause(ms, stop); }
    // Debug lines end in CR LF, written without the CR. Safe from two threads: each
    // line is written whole.
    void DebugOutput(std::string_view text) override;
    // Every event on one line, escaped: a sent text with its line ends spelt out
    // ("SN?\n" and "*IDN?\r\n" are different texts to the unit), a received line with
    // any control or non-ASCII byte the unit sent as \xHH.
    void Trace(TraceKind kind, std::string_view text) override;

private:
    void WriteLine(const std::string& line);

    Platform& inner_;
    std::ostream& out_;
    std::mutex mutex_;
};

} // namespace molvex::cli
