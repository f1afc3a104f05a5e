/*
 * Holds the port helpers that need no system-specific calls of their own: converting names and
 * numbers, following a path through its links, and listing ports by asking ResolvePort about each
 * number in turn.
 */
#include "port_namespace.h"

#include <filesystem>
#include <system_error>

namespace molvex {

std::string DeviceBehind(const std::string& path)
{
    if (path.empty()) {
        return {};
    }
    std::error_code ec;
    const std::filesystem::path device = std::filesystem::canonical(path, ec);
    return ec ? path : device.string();
}

std::string PortName(int number)
{
    return "COM" + std::to_string(number);
}

std::optional<int> ParsePortName(std::string_view text)
{
    // The prefix is dropped only when something follows it; a bare "COM" stays whole and fails the
    // digit check.
    if (text.size() > 3 && (text[0] == 'C' || text[0] == 'c') && (text[1] == 'O' || text[1] == 'o') &&
        (text[2] == 'M' || text[2] == 'm')) {
        text.remove_prefix(3);
    }
    // Three digits at most keep value under 1000, so it cannot overflow; "007" still gives 7.
    if (text.empty() || text.size() > 3) {
        return std::nullopt;
    }
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value < kFirstPortNumber || value > kLastPortNumber) {
        return std::nullopt;
    }
    return value;
}

std::vector<PortEntry> ListPorts()
{
    std::vector<PortEntry> ports;
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        std::string path = ResolvePort(n);
        if (!path.empty()) {
            ports.push_back({n, std::move(path), PortLabel(n)});
        }
    }
    return ports;
}

} // namespace molvex
