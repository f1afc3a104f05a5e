/*
 * Loads and saves the window's settings as a profile file, with the polling values in one section
 * and the window's placement in another. LoadSettings starts from defaults and replaces a number
 * or the list of readings only when its text is valid, so one damaged entry does not spoil the
 * others. SaveSettings prepares the folder, checks the file and then writes section by section.
 * Both ask UsableSettingsFile first, and the readings travel as a comma-separated list that
 * ReadingsText writes and ParseReadingsText reads.
 */
#include "app/monitor_window/monitor_settings.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "app/station/station_files.h"
#include "serial/port_namespace.h"
#include "util/private_profile.h"
#include "util/profile_file.h"
#include "util/profile_file_unix.h"

namespace molvex::monitor {
namespace {

constexpr const char* kSection = "Monitor";
constexpr const char* kPortKey = "Port";
constexpr const char* kPeriodKey = "PeriodMs";
constexpr const char* kChannelKey = "Channel";
constexpr const char* kWindowKey = "Window";
constexpr const char* kReadingsKey = "Readings";
// Where the window was, in a section of its own apart from the polling settings.
constexpr const char* kPlacementSection = "Window";
constexpr const char* kPlacementKey = "Geometry";
constexpr const char* kSpanKey = "SpanMinutes";

// The whole text must be one number within the limits, both ends included. A missing key,
// "1000ms", "+5" (from_chars takes no plus sign) or a number too large for 32 bits gives the
// fallback.
std::int32_t ReadInt(const std::string& file, const std::string& key, std::int32_t fallback, SettingLimits limits)
{
    const std::string text = util::ProfileTextValue(file, kSection, key, "");
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < limits.lower ||
        value > limits.upper) {
        return fallback;
    }
    return value;
}

// "1 MiB"
std::string BoundText()
{
    return std::to_string(kSettingsFileMaxBytes / (1024 * 1024)) + " MiB";
}

// Whether the file at `path` may be read and replaced: absent, or a regular file of at most
// kSettingsFileMaxBytes. Asked before any open, so that a FIFO never blocks the window.
bool UsableSettingsFile(const std::string& path, std::string* why)
{
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    // Tested before `ec`, which may be set for a missing file too; the other way round, the first
    // start would report an error.
    if (status.type() == std::filesystem::file_type::not_found) {
        return true;
    }
    if (ec) {
        *why = "cannot look at " + path + ": " + ec.message();
        return false;
    }
    // The status is that of a link's target, so a symbolic link to a regular file passes.
    if (status.type() != std::filesystem::file_type::regular) {
        *why = path + " is not a regular file";
        return false;
    }
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        *why = "cannot look at " + path + ": " + ec.message();
        return false;
    }
    if (size > kSettingsFileMaxBytes) {
        *why = path + " is larger than " + BoundText() + " (" + std::to_string(size) + " bytes)";
        return false;
    }
    return true;
}

} // namespace

std::string SettingsPath()
{
    return ConfigFilePath(kSettingsFileName);
}

std::string ReadingsText(const std::vector<Reading>& readings)
{
    std::string text;
    for (const Reading r : readings) {
        std::string name = InfoOf(r).name;
        // Changes only A to Z, independent of the locale, so the file reads the same under each
        // language setting.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
        text += (text.empty() ? "" : ",") + name;
    }
    return text;
}

// All or nothing: one unknown or repeated word rejects the whole list. Case is ignored, and the
// result follows the order of kReadings, not that of the text. The value of each Reading serves as
// an index, so it must stay below kReadings.size().
std::optional<std::vector<Reading>> ParseReadingsText(const std::string& text)
{
    std::vector<bool> chosen(kReadings.size(), false);
    std::size_t at = 0;
    // The "<=" makes the loop look at the empty word after a trailing comma. For "ab,cd" the words
    // start at 0 and 3; the second finds no comma, ends at 5, and `at` becomes 6, past the end.
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        std::string word = text.substr(at, comma - at);
        std::transform(word.begin(), word.end(), word.begin(),
                       [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
        const auto info =
            std::find_if(kReadings.begin(), kReadings.end(), [&](const ReadingInfo& i) { return word == i.name; });
        if (info == kReadings.end() || chosen[static_cast<std::size_t>(info->reading)]) {
            return std::nullopt;
        }
        chosen[static_cast<std::size_t>(info->reading)] = true;
        at = comma + 1;
    }
    std::vector<Reading> readings;
    for (const ReadingInfo& info : kReadings) {
        if (chosen[static_cast<std::size_t>(info.reading)]) {
            readings.push_back(info.reading);
        }
    }
    return readings;
}

WindowSettings LoadSettings(const std::string& path, std::string* problem)
{
    WindowSettings s;
    // Every reading is chosen by default, and this holds whenever the file gives no usable list.
    for (const ReadingInfo& info : kReadings) {
        s.poll.readings.push_back(info.reading);
    }
    // Having no path is not reported as a problem here; the defaults simply stand.
    if (path.empty()) {
        return s;
    }
    std::string file;
    std::string why;
    // On failure the defaults are returned and the cause goes to `problem`, which may be null.
    if (!UsableSettingsFile(path, &why) || !util::ReadProfileFile(path, file, &why)) {
        if (problem != nullptr) {
            *problem = why;
        }
        return s;
    }
    // It may have grown since it was looked at.
    if (file.size() > kSettingsFileMaxBytes) {
        if (problem != nullptr) {
            *problem = path + " is larger than " + BoundText();
        }
        return s;
    }
    // 0 stands for no port chosen, and a number outside the range also ends up as that.
    s.poll.port = ReadInt(file, kPortKey, 0, {kFirstPortNumber, kLastPortNumber});
    s.poll.periodMs = ReadInt(file, kPeriodKey, s.poll.periodMs, kPeriodLimits);
    // The file holds 0 for no channel where the program uses -1. SaveSettings writes max(-1, 0) =
    // 0, and reading 0 back gives -1 again.
    const std::int32_t channel = ReadInt(file, kChannelKey, 0, kChannelLimits);
    s.poll.channel = channel >= 1 ? channel : -1;
    s.poll.window = ReadInt(file, kWindowKey, s.poll.window, kWindowLimits);
    s.spanMinutes = ReadInt(file, kSpanKey, s.spanMinutes, kSpanLimits);
    if (const auto readings = ParseReadingsText(util::ProfileTextValue(file, kSection, kReadingsKey, ""));
        readings && !readings->empty()) {
        s.poll.readings = *readings;
    }
    // Taken as plain text without a check, so whoever applies it must cope with a value that does
    // not fit.
    s.placement = util::ProfileTextValue(file, kPlacementSection, kPlacementKey, "");
    return s;
}

bool SaveSettings(const WindowSettings& settings, const std::string& path, std::string* error)
{
    if (path.empty()) {
        *error = "no settings file: neither $XDG_CONFIG_HOME nor $HOME names a folder";
        return false;
    }
    // For /a/b.ini the folder is /a. It is made first, and a file that does not exist yet then
    // counts as usable, so a first save goes through.
    if (!MakeFolder(path.substr(0, path.rfind('/')), error) || !UsableSettingsFile(path, error)) {
        return false;
    }
    // An empty refusal means the file may be replaced; otherwise its text becomes the error, and
    // nothing has been written.
    if (std::string refusal = util::OwnFileRefusal(path); !refusal.empty()) {
        *error = std::move(refusal);
        return false;
    }
    const PollSettings& p = settings.poll;
    // The two sections are written by separate calls, the placement only after the polling values
    // succeeded, so a failure in the second leaves the first saved. An empty placement is skipped,
    // which keeps the one already in the file.
    return util::WritePrivateProfileTexts(kSection,
                                          {
                                              {kPortKey, std::to_string(p.port)},
                                              {kPeriodKey, std::to_string(p.periodMs)},
                                              {kChannelKey, std::to_string(std::max(p.channel, 0))},
                                              {kWindowKey, std::to_string(p.window)},
                                              {kSpanKey, std::to_string(settings.spanMinutes)},
                                              {kReadingsKey, ReadingsText(p.readings)},
                                          },
                                          path, error) &&
           (settings.placement.empty() ||
            util::WritePrivateProfileTexts(kPlacementSection, {{kPlacementKey, settings.placement}}, path, error));
}

} // namespace molvex::monitor
