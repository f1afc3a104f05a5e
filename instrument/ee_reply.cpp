#include "instrument/ee_reply.h"

namespace molvex {
namespace {

// The value of one hexadecimal digit, or -1; independent of the locale.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

} // namespace

bool DecodeEeReply(std::string_view reply, std::span<std::uint8_t> cells)
{
    if (reply.size() != 2 * cells.size()) {
        return false;
    }
    for (const char c : reply) {
        if (HexDigit(c) < 0) {
            return false;
        }
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cells[i] = static_cast<std::uint8_t>(HexDigit(reply[2 * i]) * 16 + HexDigit(reply[2 * i + 1]));
    }
    return true;
}

} // namespace molvex
