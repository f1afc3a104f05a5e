#pragma once
// The operator messages a run ends with, and the desktop tool's name.

namespace molvex {

inline constexpr const char* kMsgSelectPort = "Please select a COM port first.";
inline constexpr const char* kMsgCannotOpen = "Could not open instrument port.";
inline constexpr const char* kMsgUnsupportedFirmware = "Unsupported firmware version, no changes made.";
inline constexpr const char* kMsgNoEquipment =
    "Instrument failed to respond after a DAC 99,1 command, process aborted.";
inline constexpr const char* kMsgDownloadFailed = "EE download failed, process aborted.";
inline constexpr const char* kMsgUploadFailed =
    "EE upload failed, process aborted. The unit must be initialized again.";
inline constexpr const char* kMsgVerifyFailed =
    "EE verify failed, process aborted. The unit must be initialized again.";
inline constexpr const char* kMsgInterrupted = "Process interrupted, no changes made.";
inline constexpr const char* kMsgInterruptedAfterWrites = "Process interrupted. The unit must be initialized again.";
// Stopped once the service command was sent, before any write: the EE is as it was, but
// the unit has not been rebooted out of its service state.
inline constexpr const char* kMsgInterruptedInService =
    "Process interrupted, no changes made. The unit is left in its service state: run it again.";
// The device went away (unplugged, or the unit hung up), before anything was written and after.
inline constexpr const char* kMsgDeviceLost = "Connection to the instrument lost, no changes made.";
// The unit in the slot is no longer the one identified at the start of the run.
inline constexpr const char* kMsgUnitSwapped = "The unit was swapped during the run, process aborted.";
inline constexpr const char* kMsgUnitSwappedAfterWrites =
    "The unit was swapped during the run. Both units must be initialized again.";
inline constexpr const char* kMsgDeviceLostAfterWrites =
    "Connection to the instrument lost. The unit must be initialized again.";
inline constexpr const char* kMsgSerialTooLong = "The serial number is longer than 16 bytes, no changes made.";
inline constexpr const char* kMsgSerialControl = "The serial number holds a control character, no changes made.";
inline constexpr const char* kMsgSerialInvalid =
    "The serial number holds a character that cannot be stored, no changes made.";
// Kept exactly as the unit's documentation prints it, misspelling included.
inline constexpr const char* kMsgSuccess = "K410 Ssuccessfully initialized.";
inline constexpr const char* kMsgBackupFailed = "EE backup failed, no changes made.";
inline constexpr const char* kMsgRestoreOtherUnit = "The unit is not the one in the backup, no changes made.";
inline constexpr const char* kMsgRestoreUnreadable = "The unit's EE cannot be read, no changes made.";
inline constexpr const char* kMsgRestored = "K410 EE restored from the backup.";
// A restore that failed once it had written: the unit holds some of the backup's cells
// and its own in the others (what the cause below the message counts).
inline constexpr const char* kMsgRestoreUploadFailed =
    "EE upload failed, process aborted. The backup is not fully restored: restore it again.";
inline constexpr const char* kMsgRestoreVerifyFailed =
    "EE verify failed, process aborted. The backup is not fully restored: restore it again.";
inline constexpr const char* kMsgRestoreInterruptedAfterWrites =
    "Process interrupted. The backup is not fully restored: restore it again.";
inline constexpr const char* kMsgRestoreDeviceLostAfterWrites =
    "Connection to the instrument lost. The backup is not fully restored: restore it again.";

// The step after the run's message, while its record goes to the station database.
inline constexpr const char* kStepSendingRecord = "Sending the record to the station database";

// The desktop tool's name, as its message boxes and the station log give it.
inline constexpr const char* kDesktopProgramName = "MolvexSettingsUpdate";

} // namespace molvex
