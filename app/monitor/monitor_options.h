#pragma once
// The command line of k410-monitor, kept apart from main so that it can be tested.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "instrument/tec_commands.h"

namespace molvex::monitor {

inline constexpr const char* kMonitorName = "k410-monitor";

enum class MonitorAction { Run, Help, Version };

struct MonitorOptions {
    MonitorAction action = MonitorAction::Run;
    int port = 0;
    std::int32_t periodMs = 1000;
    std::vector<Reading> readings; // in poll order; all four unless --readings
    std::int32_t channel = -1;     // none
    std::int32_t window = 10;
    long long count = 0;   // 0: until interrupted
    std::int32_t mode = 0; // 0: left as it is
    std::optional<float> setPoint;
    bool csv = false;
    bool trace = false;

    // The readings as the link's selection bits.
    std::uint16_t Selection() const;
};

struct MonitorParse {
    MonitorOptions options;
    std::string error; // empty when the command line is usable
};

MonitorParse ParseMonitorCommandLine(int argc, char* argv[]);

std::string MonitorUsageText();
std::string MonitorHelpText();

} // namespace molvex::monitor
