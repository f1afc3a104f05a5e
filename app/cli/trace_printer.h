#pragma once
// The trace printer of k410-init: a platform that writes the debug lines (the --trace
// exchange, time-out notes) readably to a stream and keeps the clock of the one it wraps.

#include <ostream>
#include <string>

#include "serial/platform.h"

namespace molvex::cli {

class TracePrinter final : public Platform {
public:
    TracePrinter(Platform& inner, std::ostream& out) : inner_(inner), out_(out) {}

    std::uint32_t TickCount() override { return inner_.TickCount(); }
    void Sleep(std::uint32_t ms) override { inner_.Sleep(ms); }
    void WaitReadable(int fd, std::uint32_t ms) override { inner_.WaitReadable(fd, ms); }
    void WaitWritable(int fd, std::uint32_t ms) override { inner_.WaitWritable(fd, ms); }
    // Debug lines end in CR LF, written without the CR. A sent text comes as its own
    // piece after "Send: " and is shown with its line ends spelt out ("SN?\n" and
    // "*IDN?\r\n" are different texts to the unit), so each event stays on one line.
    void DebugOutput(std::string_view text) override;

private:
    Platform& inner_;
    std::ostream& out_;
    bool sentTextNext_ = false;
};

} // namespace molvex::cli
