#pragma once
// A copy of both EE banks with the unit's identity, as plain text that a person can
// read and the simulator can load. The format:
//
//   K410 EE backup 1
//   time "2026-03-05T14:07:09Z"
//   ...one quoted value per key...
//   bank 0 404
//   000: 01 08 0f ...          sixteen cells a line, the address in hexadecimal
//   bank 1 368
//   ...
//   crc32 1a2b3c4d             over the cells, bank 0 then bank 1
//   end
//
// Lines starting with '#' are comments. Without its "end" line, with a cell missing,
// or with cells that do not give its checksum, a file is not a backup. Files written
// before the checksum have no "crc32" line; they load, marked as unchecked.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "instrument/ee_layout.h"

namespace molvex::ee {

inline constexpr std::string_view kBackupFirstLine = "K410 EE backup 1";

struct Backup {
    std::string time;        // UTC, ISO 8601
    std::string program;     // what took it
    std::string port;        // "COM7"
    std::string device;      // what the port led to
    std::string serialAsked; // the serial number the run was asked to store
    // The unit's identity as read: the bank-1 text fields and the firmware's answer.
    std::string serialNumber;
    std::string model;
    std::string calDate;
    std::string firmware;
    std::array<std::uint8_t, kBank0Size> bank0{};
    std::array<std::uint8_t, kBank1Size> bank1{};
    // False for a file without a checksum: its cells could not be checked when loaded.
    bool checksummed = true;
};

// The CRC-32 (as zip and PNG compute it) of bank 0's cells followed by bank 1's.
std::uint32_t BanksChecksum(const Backup& backup);
// What to warn of for a backup loaded without a checksum; empty for one that had it.
std::string UncheckedWarning(const Backup& backup);

// Fills the identity text fields from bank 1.
void TakeIdentityFromBanks(Backup& backup);

std::string FormatBackup(const Backup& backup);
// The backup in `text`; nullopt with the reason in `error` when it is not a whole one.
std::optional<Backup> ParseBackup(std::string_view text, std::string* error);
// True when `text` begins like a backup (the simulator uses this to tell it from a binary image).
bool LooksLikeBackup(std::string_view text);

// A text in double quotes; quotes, backslashes and bytes outside printable ASCII as \xHH.
std::string QuoteText(std::string_view text);

} // namespace molvex::ee
