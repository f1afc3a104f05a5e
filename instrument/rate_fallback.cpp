#include "instrument/rate_fallback.h"

#include <string>
#include <vector>

namespace molvex {
namespace {

constexpr const char* kNoUnit = "the port opened, but no unit answered";

struct Try {
    std::uint32_t baud;
    std::string openFailure;  // empty: the port opened
};

// One failure said once when no other try failed differently; otherwise each try's own.
std::string CauseOf(const std::vector<Try>& tries)
{
    if (tries.empty()) {
        return {};
    }
    bool anyFailure = false;
    bool oneFailure = !tries.back().openFailure.empty();
    std::string rates;
    for (const Try& t : tries) {
        anyFailure = anyFailure || !t.openFailure.empty();
        oneFailure = oneFailure && (t.openFailure.empty() || t.openFailure == tries.back().openFailure);
        rates += (rates.empty() ? "" : " or ") + std::to_string(t.baud);
    }
    if (!anyFailure) {
        return std::string(kNoUnit) + " at " + rates + " baud";
    }
    if (oneFailure) {
        return tries.back().openFailure;
    }
    std::string cause;
    for (const Try& t : tries) {
        cause += (cause.empty() ? "at " : "; at ") + std::to_string(t.baud) + " baud" +
                 (t.openFailure.empty() ? " " + std::string(kNoUnit) : ": " + t.openFailure);
    }
    return cause;
}

} // namespace

std::string UnitRatesText()
{
    std::string text;
    for (const std::uint32_t baud : kUnitBaudRates) {
        text += (text.empty() ? "" : " or ") + std::to_string(baud);
    }
    return text;
}

RateFallback ConnectAtUnitRates(CTecInstrument& link, std::int32_t portNumber,
                                const std::function<bool(std::uint32_t baud)>& beforeTry)
{
    std::vector<Try> tries;
    for (const std::uint32_t baud : kUnitBaudRates) {
        if (!tries.empty() && link.CancelRequested()) {
            break;
        }
        if (beforeTry && !beforeTry(baud)) {
            break;
        }
        // An open failure does not end the tries: a port another run held at the first
        // may be free at the second.
        if (link.Connect(portNumber, baud)) {
            return {true, {}, false};
        }
        tries.push_back({baud, link.OpenFailure()});
    }
    bool opened = !tries.empty();
    for (const Try& t : tries) {
        opened = opened && t.openFailure.empty();
    }
    return {false, CauseOf(tries), opened};
}

} // namespace molvex
