#pragma once
// What the monitor window keeps between starts, in a profile (INI) file in the user's
// configuration folder: the last port, the polling settings and the plot's span.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/monitor_window/monitor_session.h"

namespace molvex::monitor {

inline constexpr const char* kSettingsFileName = "monitor.ini";
// A settings file larger than this is refused: its settings fill a few short lines.
inline constexpr std::uintmax_t kSettingsFileMaxBytes = 1024 * 1024;

struct WindowSettings {
    PollSettings poll;            // port 0: none chosen yet; all four readings
    std::int32_t spanMinutes = 5; // how much of the past the plot shows
    std::string placement;        // where the window was last: "x,y,w,h", or empty
};

// The limits the inputs take; a stored value outside them reads as the default.
struct SettingLimits {
    std::int32_t lower;
    std::int32_t upper;
};
inline constexpr SettingLimits kPeriodLimits{0, 60000};
inline constexpr SettingLimits kChannelLimits{0, 99}; // 0: no channel
inline constexpr SettingLimits kWindowLimits{1, 100000};
inline constexpr SettingLimits kSpanLimits{1, 120};

// monitor.ini in the tool's folder among the user's settings, beside station.ini.
std::string SettingsPath();

// The settings in `path`, read once; the defaults for a missing file and for each missing
// or unusable value. A file that is not a regular one (a FIFO is never opened), is larger
// than kSettingsFileMaxBytes or cannot be read gives the defaults, with the reason in
// `problem` when one is given.
WindowSettings LoadSettings(const std::string& path, std::string* problem = nullptr);

// Writes every setting to `path` (its folder made for the user alone when missing) in one
// replacement of the file; a file LoadSettings would refuse is left alone, and so is a
// link, a file with other names or another user's file. False with the reason in `error`.
bool SaveSettings(const WindowSettings& settings, const std::string& path, std::string* error);

// "ite,r,t,v" for the readings, and back; an unknown or repeated name makes nothing.
std::string ReadingsText(const std::vector<Reading>& readings);
std::optional<std::vector<Reading>> ParseReadingsText(const std::string& text);

} // namespace molvex::monitor
