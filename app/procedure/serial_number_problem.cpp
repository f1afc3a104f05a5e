#include "app/procedure/serial_number_problem.h"

#include "app/procedure/operator_messages.h"
#include "instrument/ee_layout.h"
#include "util/text_cleanup.h"

#include <cstdint>

namespace molvex {
namespace {

// Whether `text` is UTF-8: every lead byte followed by its continuation bytes, no
// overlong forms, nothing past U+10FFFF and no surrogates.
bool IsUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1FU;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0FU;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07U;
        } else {
            return false;
        }
        if (i + length > text.size()) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0U) != 0x80) {
                return false;
            }
            point = (point << 6U) | (next & 0x3FU);
        }
        const std::uint32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        i += length;
    }
    return true;
}

} // namespace

std::optional<std::string> StoredSerialNumber(const std::string& given)
{
    if (!IsUtf8(given)) {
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
