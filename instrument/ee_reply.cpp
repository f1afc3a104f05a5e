/*
 * Checks the reply's length and then all its digits before storing the first cell, so a bad digit
 * near the end cannot leave cells half filled.
 */
#include "instrument/ee_reply.h"

#include "util/hex_text.h"

namespace molvex {

bool DecodeEeReply(std::string_view reply, std::span<std::uint8_t> cells)
{
    if (reply.size() != 2 * cells.size()) {
        return false;
    }
    for (const char c : reply) {
        if (util::HexDigitValue(c) < 0) {
            return false;
        }
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cells[i] = static_cast<std::uint8_t>(util::HexDigitValue(reply[2 * i]) * 16 + util::HexDigitValue(reply[2 * i + 1]));
    }
    return true;
}

} // namespace molvex
