// Decimal places of a reading: never negative, never more than the digits after the point.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "instrument/tec_instrument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const std::int32_t decimals = molvex::CTecInstrument::CountDecimals(reply);
    const auto point = reply.find('.');
    if (decimals < 0 || (point == std::string::npos && decimals != 0) ||
        (point != std::string::npos && static_cast<std::size_t>(decimals) > reply.size() - point - 1)) {
        std::abort();
    }
    return 0;
}
