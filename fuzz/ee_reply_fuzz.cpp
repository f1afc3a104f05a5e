// EE read reply decoding: a reply either fills exactly its cells from two hexadecimal
// digits each, or fails and leaves them as they were.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "instrument/ee_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const auto count = static_cast<std::size_t>(data[0] % 40);
    const std::string_view reply(reinterpret_cast<const char*>(data + 1), size - 1);
    // Guard cells on both sides catch a write outside the run.
    std::vector<std::uint8_t> cells(count + 2, 0xA5);
    const bool decoded = molvex::DecodeEeReply(reply, std::span<std::uint8_t>(cells.data() + 1, count));
    if (cells.front() != 0xA5 || cells.back() != 0xA5) {
        std::abort();
    }
    if (decoded) {
        if (reply.size() != 2 * count) {
            std::abort();
        }
        for (const char c : reply) {
            if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
                std::abort();
            }
        }
    } else {
        for (std::size_t i = 1; i <= count; ++i) {
            if (cells[i] != 0xA5) {
                std::abort();
            }
        }
    }
    return 0;
}
