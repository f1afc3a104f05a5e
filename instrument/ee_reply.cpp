#include "instrument/ee_reply.h"

#include "util/hex_text.h"

namespace molvex {

bool DecodeEeReply(std::string_view reply, std::span<std::uint8_t> cells)
{
    if (reply.size() != 2 * cells.size()) {
        return false;
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (!util::HexPairToByte(reply.substr(2 * i))) {
            return false;
        }
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cells[i] = *util::HexPairToByte(reply.substr(2 * i));
    }
    return true;
}

} // namespace molvex
