#pragma once
// Connecting to a unit whose rate is not known: each rate a K410 may be set to, fastest
// first, and why none of them made a connection.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "instrument/tec_instrument.h"

namespace molvex {

// The rates a K410 listens at, in the order they are tried.
inline constexpr std::array<std::uint32_t, 2> kUnitBaudRates{38400, 9600};

// "38400 or 9600": the rates for a message.
std::string UnitRatesText();

struct RateFallback {
    bool connected = false;
    // Why no rate made a connection, for a person to read; empty when one did.
    std::string cause;
    // Every rate tried opened the port and no unit answered: the port itself is not the problem.
    bool portOpenedEachTry = false;
    // What a device that is not a K410 answered to "*IDN?" (the last such answer); the
    // cause then names it. Empty when nothing answered.
    std::string foreignAnswer;
};

// Connects `link` to `portNumber` at each of kUnitBaudRates until a unit identifies itself.
// `beforeTry` hears each rate as its try begins and may end the tries by returning false;
// a raised cancel token on the link ends them too, after the try under way, and so does
// a device that went away during a try (the link's DeviceGone stays set). A try that
// opened the port and found no unit leaves it open, as Connect does.
RateFallback ConnectAtUnitRates(CTecInstrument& link, std::int32_t portNumber,
                                const std::function<bool(std::uint32_t baud)>& beforeTry = {});

} // namespace molvex
