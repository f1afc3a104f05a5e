#pragma once
// The factory initialisation: pre-flight check, service command, equipment wait,
// download, factory fields, upload, reset, reboot and the outcome message. It runs
// the same behind the dialog's Init button and behind k410-init.

#include <string>

#include "app/procedure/operator_seam.h"
#include "instrument/tec_instrument.h"

namespace molvex {

// Operator messages.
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
inline constexpr const char* kMsgInterruptedAfterWrites =
    "Process interrupted. The unit must be initialized again.";
inline constexpr const char* kMsgSerialTooLong =
    "The serial number is longer than 16 bytes, no changes made.";
inline constexpr const char* kMsgSerialControl =
    "The serial number holds a control character, no changes made.";
inline constexpr const char* kMsgSerialInvalid =
    "The serial number holds a character that cannot be stored, no changes made.";
inline constexpr const char* kMsgSuccess = "K410 Ssuccessfully initialized.";

enum class InitOutcome {
    Success,
    SerialRefused,        // refused before anything was opened or sent
    NoPortSelected,
    PortNotOpened,
    UnsupportedFirmware,
    EquipmentNotReady,
    DownloadFailed,
    UploadFailed,
    VerifyFailed,         // the unit's EE does not read back as written
    Interrupted,          // the link's cancel token was raised
};

class FactoryProcedure {
public:
    FactoryProcedure(CTecInstrument& link, OperatorSeam& op) : link_(link), op_(op) {}

    // Connects and identifies the unit and checks its firmware; on false the operator
    // has been told why.
    bool PreflightCheck();
    // The whole procedure behind "Init to K410".
    InitOutcome Run();
    // Leaves out the read-back after the upload (on by default; the dialog always reads back).
    void SetVerify(bool verify) { verify_ = verify; }

    // Today's local date as "%d-%b-%y" in the C locale; empty when it cannot be made.
    static std::string CalibrationDateText();

private:
    class WaitCursor;

    // Refusal message for a serial number the EE field cannot hold; empty when acceptable.
    static std::string SerialNumberProblem(const std::string& serial);

    // Lays every factory field into the link's bank images.
    void WriteFactoryFields(const std::string& serial, const std::string& calDate);
    InitOutcome Abort(WaitCursor& cursor, const char* message, InitOutcome outcome);
    // A stop asked for through the link's cancel token.
    bool Stopped() const { return link_.CancelRequested(); }
    InitOutcome Interrupted(WaitCursor& cursor);
    // Sleeps `ms` in short steps, ending early once a stop is asked for.
    void Pause(std::uint32_t ms);
    // `cause`, when known, says why the port could not be used.
    bool PreflightFails(WaitCursor& cursor, InitOutcome outcome, const char* message, const std::string& cause = {});

    CTecInstrument& link_;
    OperatorSeam& op_;
    InitOutcome preflightFailure_ = InitOutcome::PortNotOpened;
    bool verify_ = true;
    std::int64_t writesAtStart_ = 0;
};

} // namespace molvex
