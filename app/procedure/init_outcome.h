#pragma once
// How a run ended, and the name the station log gives each ending.

namespace molvex {

enum class InitOutcome {
    Success,
    SerialRefused, // refused before anything was opened or sent
    NoPortSelected,
    PortNotOpened,
    UnsupportedFirmware,
    EquipmentNotReady,
    DownloadFailed,
    UploadFailed,
    VerifyFailed,   // the unit's EE does not read back as written
    Interrupted,    // the link's cancel token was raised
    DeviceLost,     // the device went away (unplugged, or the unit hung up)
    BackupFailed,   // nothing written to the unit
    OtherUnit,      // restore refused: not the unit in the backup; a station run: the unit was swapped
    UnitUnreadable, // restore refused: the second brand's EE is never read
};

// The outcome's name in the station log.
const char* OutcomeName(InitOutcome outcome);

} // namespace molvex
