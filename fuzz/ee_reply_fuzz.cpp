// EE read reply decoding: any reply either fails whole or fills exactly its cells.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "instrument/tec_instrument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const auto count = static_cast<std::int32_t>(data[0] % 40);
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    // Guard cells on both sides catch a write outside the run.
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(count) + 2, 0xA5);
    const bool decoded = molvex::DecodeEeReply(reply, cells.data() + 1, count);
    if (cells.front() != 0xA5 || cells.back() != 0xA5) {
        std::abort();
    }
    if (decoded && reply.size() != static_cast<std::size_t>(2 * count)) {
        std::abort();
    }
    return 0;
}
