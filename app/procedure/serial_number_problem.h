#pragma once
// Whether the unit's serial number field can hold what the operator typed.

#include <optional>
#include <string>

namespace molvex {

// The bytes the unit stores for a serial number as given: a text that reads as UTF-8
// (what the dialogs give, and a UTF-8 command line or batch file) one Latin-1 byte a
// character, which is how the station log reads the field back; bytes that are not
// UTF-8 as they are. nullopt when a character has no Latin-1 byte ("€").
std::optional<std::string> StoredSerialNumber(const std::string& given);

// True when the EE field can hold the bytes `serial`; else false, with the refusal
// message in `why`.
bool SerialNumberAccepted(const std::string& serial, std::string* why);

} // namespace molvex
