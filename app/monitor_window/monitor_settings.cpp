/*
 * Converts the window's settings to and from a profile file. Loading starts from the defaults and
 * replaces them key by key, so one damaged entry costs just that value. Saving makes the folder,
 * writes the numbers and finally the list of readings, stopping at the first failure. No channel
 * is -1 in memory but 0 in the file, and both directions translate it.
 */
#include "app/monitor_window/monitor_settings.h"

#include <algorithm>
#include <charconv>

#include "app/procedure/station_files.h"
#include "serial/port_namespace.h"
#include "util/private_profile.h"
#include "util/profile_values.h"

namespace molvex::monitor {
namespace {

constexpr const char* kSection = "Monitor";
constexpr const char* kPortKey = "Port";
constexpr const char* kPeriodKey = "PeriodMs";
constexpr const char* kChannelKey = "Channel";
constexpr const char* kWindowKey = "Window";
constexpr const char* kReadingsKey = "Readings";
constexpr const char* kSpanKey = "SpanMinutes";

// Takes the text only when all of it is a decimal number within the limits. For the period, 250 is
// accepted, while 250ms, an empty entry and 70000 each give the fallback.
std::int32_t ReadInt(const std::string& key, std::int32_t fallback, SettingLimits limits, const std::string& path)
{
    const std::string text = util::ReadProfileText(kSection, key, "", path);
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character that is no digit, so its end is compared
    // with the end of the text.
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || value < limits.lower ||
        value > limits.upper) {
        return fallback;
    }
    return value;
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
        // Converts plain ASCII letters by hand, so the result does not depend on the locale.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
        text += (text.empty() ? "" : ",") + name;
    }
    return text;
}

// Accepts the names in either case and returns them in the order of kReadings, whatever order the
// text had: v,t and T,V give the same list.
std::optional<std::vector<Reading>> ParseReadingsText(const std::string& text)
{
    std::vector<bool> chosen(kReadings.size(), false);
    std::size_t at = 0;
    // The bound includes the size itself, so the piece after a trailing comma is read too. It is
    // empty, matches no name and makes t, unusable; an empty text fails in the same way.
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        std::string word = text.substr(at, comma - at);
        std::transform(word.begin(), word.end(), word.begin(),
                       [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); });
        const auto info = std::find_if(kReadings.begin(), kReadings.end(),
                                       [&](const ReadingInfo& i) { return word == i.name; });
        if (info == kReadings.end() || chosen[static_cast<std::size_t>(info->reading)]) {
            return std::nullopt;
        }
        chosen[static_cast<std::size_t>(info->reading)] = true;
        at = comma + 1;
    }
    // Built from the table and not from the text, so that two lists with the same choice compare
    // equal.
    std::vector<Reading> readings;
    for (const ReadingInfo& info : kReadings) {
        if (chosen[static_cast<std::size_t>(info.reading)]) {
            readings.push_back(info.reading);
        }
    }
    return readings;
}

WindowSettings LoadSettings(const std::string& path)
{
    WindowSettings s;
    // All readings are chosen until a usable list is found below.
    for (const ReadingInfo& info : kReadings) {
        s.poll.readings.push_back(info.reading);
    }
    if (path.empty()) {
        return s;
    }
    // The fallback 0 lies outside the port limits on purpose: it stands for no port chosen.
    s.poll.port = ReadInt(kPortKey, 0, {kFirstPortNumber, kLastPortNumber}, path);
    s.poll.periodMs = ReadInt(kPeriodKey, s.poll.periodMs, kPeriodLimits, path);
    const std::int32_t channel = ReadInt(kChannelKey, 0, kChannelLimits, path);
    s.poll.channel = channel >= 1 ? channel : -1;
    s.poll.window = ReadInt(kWindowKey, s.poll.window, kWindowLimits, path);
    s.spanMinutes = ReadInt(kSpanKey, s.spanMinutes, kSpanLimits, path);
    if (const auto readings = ParseReadingsText(util::ReadProfileText(kSection, kReadingsKey, "", path));
        readings && !readings->empty()) {
        s.poll.readings = *readings;
    }
    return s;
}

// Each value is written by a call of its own, so after a failure the entries before it already
// hold the new values.
bool SaveSettings(const WindowSettings& settings, const std::string& path, std::string& error)
{
    if (path.empty()) {
        error = "no settings file: neither $XDG_CONFIG_HOME nor $HOME names a folder";
        return false;
    }
    if (!MakeFolder(path.substr(0, path.rfind('/')), &error)) {
        return false;
    }
    const PollSettings& p = settings.poll;
    // The chain ends at the first write that fails, which leaves that write's reason in error.
    const bool written = util::WriteProfileInt(kSection, kPortKey, p.port, path, &error) != 0 &&
                         util::WriteProfileInt(kSection, kPeriodKey, p.periodMs, path, &error) != 0 &&
                         util::WriteProfileInt(kSection, kChannelKey, std::max(p.channel, 0), path, &error) != 0 &&
                         util::WriteProfileInt(kSection, kWindowKey, p.window, path, &error) != 0 &&
                         util::WriteProfileInt(kSection, kSpanKey, settings.spanMinutes, path, &error) != 0;
    if (!written) {
        return false;
    }
    // The list is written last, and its result is the result of the whole save.
    return util::WritePrivateProfileText(kSection, kReadingsKey, ReadingsText(p.readings), path, error);
}

} // namespace molvex::monitor
