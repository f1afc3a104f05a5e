#include "app/procedure/factory_procedure.h"

#include <clocale>
#include <ctime>
#include <locale.h>

#include "instrument/ee_layout.h"
#include "instrument/factory_fields.h"
#include "serial/platform.h"

namespace molvex {
namespace {

constexpr std::uint32_t kTimeoutMs = 1500;
constexpr std::uint32_t kFastBaud = 38400;
constexpr std::uint32_t kSlowBaud = 9600;
constexpr int kDrainLines = 10;
constexpr std::int32_t kDrainTimeoutMs = 100;
constexpr std::uint32_t kServicePauseMs = 2000;
constexpr int kEquipmentRounds = 4;
constexpr std::uint32_t kEquipmentPauseMs = 500;
constexpr std::uint32_t kPauseStepMs = 50;

} // namespace

// Ends the wait cursor when the scope is left, whichever way.
class FactoryProcedure::WaitCursor {
public:
    explicit WaitCursor(OperatorSeam& op) : op_(op) { op_.BeginWaitCursor(); }
    ~WaitCursor() { End(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
    void End()
    {
        if (active_) {
            active_ = false;
            op_.EndWaitCursor();
        }
    }

private:
    OperatorSeam& op_;
    bool active_ = true;
};

void FactoryProcedure::WriteFactoryFields(const std::string& serial, const std::string& calDate)
{
    for (const ee::FactoryField& field : ee::kFactoryFields) {
        const std::span<std::uint8_t> bank =
            field.bank == 0 ? std::span<std::uint8_t>(link_.m_bank0Image) : std::span<std::uint8_t>(link_.m_bank1Image);
        ee::PutFactoryValue(bank, field, serial, calDate);
    }
}

std::string FactoryProcedure::SerialNumberProblem(const std::string& serial)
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

std::string FactoryProcedure::CalibrationDateText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr) {
        return {};
    }
    // Month names in English whatever the user's locale.
    const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (c == static_cast<locale_t>(nullptr)) {
        return {};
    }
    char buffer[128];
    const std::size_t n = strftime_l(buffer, sizeof buffer, "%d-%b-%y", &local, c);
    freelocale(c);
    return std::string(buffer, n);
}

bool FactoryProcedure::PreflightCheck()
{
    WaitCursor cursor(op_);
    writesAtStart_ = link_.EeWritesSent();
    const int port = op_.SelectedPortNumber();
    if (port == 0) {
        return PreflightFails(cursor, InitOutcome::NoPortSelected, kMsgSelectPort);
    }
    link_.Disconnect();
    op_.Progress("Connecting at 38400 baud");
    if (!link_.Connect(port, kFastBaud)) {
        if (Stopped()) {
            return PreflightFails(cursor, InitOutcome::Interrupted, nullptr);
        }
        op_.Progress("Connecting at 9600 baud");
        if (!link_.Connect(port, kSlowBaud)) {
            // An unidentified connection would hold the port.
            std::string cause = link_.OpenFailure();
            if (cause.empty()) {
                cause = "the port opened, but no unit answered at 38400 or 9600 baud";
            }
            return PreflightFails(cursor, Stopped() ? InitOutcome::Interrupted : InitOutcome::PortNotOpened,
                                  kMsgCannotOpen, cause);
        }
    }
    if (Stopped()) {
        return PreflightFails(cursor, InitOutcome::Interrupted, nullptr);
    }
    link_.Command("\r\n", kTimeoutMs);
    link_.Command("TERMINAL OFF\r\n", kTimeoutMs);
    for (int i = 0; i < kDrainLines; ++i) {
        if (link_.ReadLine(kDrainTimeoutMs).empty()) {
            break;
        }
    }
    link_.Query("ERR?\r\n", kTimeoutMs);
    const std::string version = link_.Query("VER?\r\n", kTimeoutMs);
    if (Stopped()) {
        return PreflightFails(cursor, InitOutcome::Interrupted, nullptr);
    }
    if (!version.starts_with("v1.")) {
        return PreflightFails(cursor, InitOutcome::UnsupportedFirmware, kMsgUnsupportedFirmware);
    }
    return true;
}

// The cursor ends before the message; a connection the check made is closed after it.
bool FactoryProcedure::PreflightFails(WaitCursor& cursor, InitOutcome outcome, const char* message,
                                      const std::string& cause)
{
    cursor.End();
    preflightFailure_ = outcome;
    if (outcome == InitOutcome::Interrupted) {
        op_.ShowMessage(kMsgInterrupted);
    } else if (cause.empty()) {
        op_.ShowMessage(message);
    } else {
        op_.ShowMessageWithCause(message, cause);
    }
    if (outcome != InitOutcome::NoPortSelected) {
        link_.Disconnect();
    }
    return false;
}

// A stop after the pre-flight check: the cursor ends before the message, and the
// connection closes after it.
InitOutcome FactoryProcedure::Abort(WaitCursor& cursor, const char* message, InitOutcome outcome)
{
    cursor.End();
    op_.ShowMessage(message);
    link_.Disconnect();
    return outcome;
}

InitOutcome FactoryProcedure::Interrupted(WaitCursor& cursor)
{
    // A write that was sent may have been stored: the unit is then neither as it was nor finished.
    const bool written = link_.EeWritesSent() != writesAtStart_;
    return Abort(cursor, written ? kMsgInterruptedAfterWrites : kMsgInterrupted, InitOutcome::Interrupted);
}

void FactoryProcedure::Pause(std::uint32_t ms)
{
    Platform& platform = CurrentPlatform();
    while (ms > 0 && !Stopped()) {
        const std::uint32_t step = ms < kPauseStepMs ? ms : kPauseStepMs;
        platform.Sleep(step);
        ms -= step;
    }
}

InitOutcome FactoryProcedure::Run()
{
    // A second-brand unit is never downloaded: what an earlier run left in the images
    // would compare equal to the factory values and keep them from being sent.
    link_.ResetSettingsImages();
    const std::string serial = op_.SerialNumberText();
    if (const std::string problem = SerialNumberProblem(serial); !problem.empty()) {
        op_.ShowMessage(problem);
        return InitOutcome::SerialRefused;
    }
    if (!PreflightCheck()) {
        return preflightFailure_;
    }

    // Every step looks at the cancel token first; a step that fails because of it
    // reports the interruption, not its own failure.
    WaitCursor cursor(op_);
    op_.Progress("Starting the service state");
    if (Stopped()) {
        return Interrupted(cursor);
    }
    link_.Command("DAC 99,0\r\n", kTimeoutMs);
    Pause(kServicePauseMs);

    op_.Progress("Waiting for the instrument");
    for (int i = 0; i < kEquipmentRounds && !Stopped(); ++i) {
        if (link_.CheckEquipment()) {
            break;
        }
        Pause(kEquipmentPauseMs);
    }
    const bool ready = !Stopped() && link_.CheckEquipment();
    if (Stopped()) {
        return Interrupted(cursor);
    }
    if (!ready) {
        return Abort(cursor, kMsgNoEquipment, InitOutcome::EquipmentNotReady);
    }

    op_.Progress("Downloading EE");
    const bool downloaded = link_.DownloadSettings();
    // Also after a failed download: the banks read before it failed are worth showing.
    op_.BanksRead(link_);
    if (!downloaded) {
        return Stopped() ? Interrupted(cursor) : Abort(cursor, kMsgDownloadFailed, InitOutcome::DownloadFailed);
    }

    WriteFactoryFields(serial, CalibrationDateText());
    op_.FieldsWritten(link_);

    op_.Progress("Uploading changed EE cells");
    if (Stopped()) {
        return Interrupted(cursor);
    }
    if (!link_.UploadSettings()) {
        return Stopped() ? Interrupted(cursor) : Abort(cursor, kMsgUploadFailed, InitOutcome::UploadFailed);
    }
    // Answers to writes say nothing about what was stored: reading back is what does.
    if (verify_) {
        op_.Progress("Reading back the written EE cells");
        if (!link_.VerifySettings()) {
            return Stopped() ? Interrupted(cursor) : Abort(cursor, kMsgVerifyFailed, InitOutcome::VerifyFailed);
        }
    }

    op_.Progress("Resetting and rebooting");
    if (Stopped()) {
        return Interrupted(cursor);
    }
    link_.Command("*RST\r\n", kTimeoutMs);
    link_.Command("!!REBOOT\r\n", kTimeoutMs);
    link_.Disconnect();
    cursor.End();
    op_.ShowMessage(kMsgSuccess);
    return InitOutcome::Success;
}

} // namespace molvex
