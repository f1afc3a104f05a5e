#include "app/procedure/serial_number_problem.h"

#include "app/procedure/operator_messages.h"
#include "instrument/ee_layout.h"

namespace molvex {

std::string SerialNumberProblem(const std::string& serial)
{
    if (serial.size() > static_cast<std::size_t>(ee::kSerialNumber.width)) {
        return kMsgSerialTooLong;
    }
    // A carriage return or line feed stored here would split the unit's later identity
    // replies; no other control character belongs in a serial number either.
    for (const char c : serial) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return kMsgSerialControl;
        }
    }
    // A cell holding the erased value is indistinguishable from one nobody wrote.
    if (serial.find(static_cast<char>(ee::kUnknownCell)) != std::string::npos) {
        return kMsgSerialInvalid;
    }
    return {};
}

} // namespace molvex
