#include "app/procedure/serial_number_problem.h"

#include "app/procedure/operator_messages.h"
#include "instrument/ee_layout.h"
#include "util/text_cleanup.h"
#include "util/unicode_text.h"

#include <cstdint>

namespace molvex {

std::optional<std::string> StoredSerialNumber(const std::string& given)
{
    if (!util::IsUtf8(given)) {
        return given;
    }
    return util::Utf8ToLatin1(given);
}

bool SerialNumberAccepted(const std::string& serial, std::string* why)
{
    if (serial.size() > static_cast<std::size_t>(ee::kSerialNumber.width)) {
        *why = kMsgSerialTooLong;
        return false;
    }
    // A carriage return or line feed stored here would split the unit's later identity
    // replies; no other control character belongs in a serial number either.
    for (const char c : serial) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            *why = kMsgSerialControl;
            return false;
        }
    }
    // A cell holding the erased value is indistinguishable from one nobody wrote.
    if (serial.find(static_cast<char>(ee::kUnknownCell)) != std::string::npos) {
        *why = kMsgSerialInvalid;
        return false;
    }
    return true;
}

} // namespace molvex
