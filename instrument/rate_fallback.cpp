#include "instrument/rate_fallback.h"

#include <string>
#include <vector>

#include "instrument/ee_backup_text.h"
#include "serial/port_namespace.h"

namespace molvex {
namespace {

constexpr const char* kNoUnit = "the port opened, but no unit answered";

struct Try {
    std::uint32_t baud;
    std::string openFailure; // empty: the port opened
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

std::string ForeignCause(std::int32_t portNumber, const std::string& answer)
{
    return PortName(portNumber) + " answered *IDN? with " + ee::QuoteText(answer) + ", which is not a K410";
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
    std::string foreign;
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
            return {true, {}, false, {}};
        }
        // A device that went away is not there at the next rate either: a try there
        // would only hide why.
        if (link.DeviceGone()) {
            return {false,
                    "the device " + link.GoneDevicePath() + " went away at " + std::to_string(baud) + " baud",
                    true,
                    {}};
        }
        tries.push_back({baud, link.OpenFailure()});
        if (!link.ForeignIdentity().empty()) {
            foreign = link.ForeignIdentity();
        }
    }
    bool opened = !tries.empty();
    for (const Try& t : tries) {
        opened = opened && t.openFailure.empty();
    }
    // Something answered: silence would be the wrong cause.
    if (!foreign.empty()) {
        return {false, ForeignCause(portNumber, foreign), opened, foreign};
    }
    return {false, CauseOf(tries), opened, {}};
}

} // namespace molvex
