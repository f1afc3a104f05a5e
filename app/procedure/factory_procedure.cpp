#include "app/procedure/factory_procedure.h"

#include <chrono>

#include "app/procedure/local_date.h"
#include "app/procedure/pending_cells.h"
#include "app/procedure/restore_refusal.h"
#include "app/procedure/serial_number_problem.h"
#include "app/station/station_files.h"
#include "instrument/command_set.h"
#include "instrument/ee_layout.h"
#include "instrument/factory_fields.h"
#include "instrument/rate_fallback.h"
#include "util/platform.h"
#include "serial/port_namespace.h"
#include "util/utc_time.h"

namespace molvex {
namespace {

constexpr std::uint32_t kServicePauseMs = 2000;
constexpr int kEquipmentRounds = 4;
constexpr std::uint32_t kEquipmentPauseMs = 500;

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

bool FactoryProcedure::PreflightCheck(int port)
{
    WaitCursor cursor(op_);
    writesAtStart_ = link_.EeWritesSent();
    if (port == 0) {
        return PreflightFails(cursor, InitOutcome::NoPortSelected, kMsgSelectPort);
    }
    link_.Disconnect();
    const RateFallback reached = ConnectAtUnitRates(link_, port, [this](std::uint32_t baud) {
        op_.Progress("Connecting at " + std::to_string(baud) + " baud");
        return true;
    });
    if (!reached.connected) {
        // An unidentified connection would hold the port.
        return PreflightFails(cursor, Stopped() ? InitOutcome::Interrupted : InitOutcome::PortNotOpened, kMsgCannotOpen,
                              reached.cause);
    }
    // Taken from the port that opened: its number may lead elsewhere by now.
    record_.device = link_.OpenedDevice();
    record_.identified = IdentifiedUnit{link_.m_identity, link_.m_serialNumber, link_.m_model,
                                        link_.m_version,  link_.m_build,        link_.m_calDate};
    // A stop is looked at before each exchange, the drain's reads included.
    if (!link_.TerminalOffAndDrain()) {
        return PreflightFails(cursor, InitOutcome::Interrupted, nullptr);
    }
    link_.Query(TecCommand::ErrorQuery);
    if (Stopped()) {
        return PreflightFails(cursor, InitOutcome::Interrupted, nullptr);
    }
    firmware_ = link_.Query(TecCommand::FirmwareQuery);
    if (Stopped()) {
        return PreflightFails(cursor, InitOutcome::Interrupted, nullptr);
    }
    if (!firmware_.starts_with("v1.")) {
        // A late answer to an earlier query read as this one shows here.
        const std::string asked = QuotedText(TecCommand::FirmwareQuery);
        const std::string cause = firmware_.empty()
                                      ? "The unit did not answer " + asked + "."
                                      : "The unit answered " + ee::QuoteText(firmware_) + " to " + asked + ".";
        return PreflightFails(cursor, InitOutcome::UnsupportedFirmware, kMsgUnsupportedFirmware, cause);
    }
    return true;
}

InitOutcome FactoryProcedure::Execute(const Job& job)
{
    // A second-brand unit is never downloaded: what an earlier run left in the images
    // would compare equal to the factory values and keep them from being sent.
    link_.ResetSettingsImages();
    record_ = RunRecord{};
    record_.time = util::UtcTimeText();
    record_.program = program_;
    record_.action = job.action;
    record_.port = job.port;
    record_.device = DeviceBehind(ResolvePort(record_.port));
    record_.serialAsked = job.serialAsked;
    record_.station = station_;
    startTick_ = CurrentPlatform().TickCount();
    running_ = true;
    restoring_ = job.check != nullptr;
    serviceStarted_ = false;
    cellsToWrite_ = 0;
    writesBeforeUpload_ = link_.EeWritesSent();
    // A program told to end at once still gives the run's log line its moment.
    recordHold_.emplace();
    struct Done {
        bool& flag;
        std::optional<util::EndHold>& hold;
        ~Done()
        {
            flag = false;
            hold.reset();
        }
    } done{running_, recordHold_};

    // Without a port there is nothing to run against; that is said before anything else.
    if (job.check == nullptr && record_.port != 0) {
        // Only the factory run has a serial number of its own to refuse.
        if (std::string problem = job.serialStorable ? std::string() : kMsgSerialInvalid;
            !problem.empty() || !SerialNumberAccepted(job.serialAsked, &problem)) {
            Report(problem, InitOutcome::SerialRefused);
            return InitOutcome::SerialRefused;
        }
    }
    if (!PreflightCheck(job.port)) {
        return preflightFailure_;
    }

    // Every step looks at the cancel token first; a step that fails because of it
    // reports the interruption, not its own failure.
    WaitCursor cursor(op_);
    op_.Progress("Starting the service state");
    if (Stopped()) {
        return Interrupted(cursor);
    }
    const std::uint32_t serviceTick = CurrentPlatform().TickCount();
    link_.Command(TecCommand::ServiceState);
    serviceStarted_ = true;
    Pause(kServicePauseMs);

    op_.Progress("Waiting for the instrument");
    std::string notReady;
    for (int i = 0; i < kEquipmentRounds && !StepEnds(); ++i) {
        if (link_.CheckEquipment()) {
            break;
        }
        Pause(kEquipmentPauseMs);
    }
    const bool ready = !StepEnds() && link_.CheckEquipment(&notReady);
    if (Stopped()) {
        return Interrupted(cursor);
    }
    if (!ready) {
        const std::uint32_t waitedMs = TicksSince(serviceTick, CurrentPlatform().TickCount());
        return Abort(cursor, kMsgNoEquipment, InitOutcome::EquipmentNotReady,
                     "at the end of the wait, " + std::to_string(waitedMs / 1000) + "." +
                         std::to_string(waitedMs % 1000 / 100) + " s after " + QuotedText(TecCommand::ServiceState) +
                         ", " + notReady);
    }

    op_.Progress("Downloading EE");
    const bool downloaded = link_.DownloadSettings();
    // Also after a failed download: the banks read before it failed are worth showing.
    op_.BanksRead(link_);
    if (!downloaded) {
        return Stopped() ? Interrupted(cursor)
                         : Abort(cursor, kMsgDownloadFailed, InitOutcome::DownloadFailed, link_.EeProblem());
    }

    if (!link_.m_isPendrix) {
        const auto& bank1 = link_.m_bank1Shadow;
        record_.identity = UnitIdentity{std::string(ee::GetText(bank1, ee::kSerialNumber)),
                                        std::string(ee::GetText(bank1, ee::kModel)),
                                        std::string(ee::GetText(bank1, ee::kCalDate)), firmware_};
    }
    if (job.check != nullptr) {
        std::string message;
        std::string detail;
        if (const std::optional<InitOutcome> refused = job.check(&message, &detail)) {
            return Abort(cursor, message, *refused, detail);
        }
    }

    // Nothing reaches the unit's EE before what it held is safe on disk.
    if (link_.m_isPendrix) {
        record_.backupNote = "second brand: its EE is never read, so there is nothing to save";
    } else {
        op_.Progress("Saving the EE backup");
        if (!SaveBackupOfBanks(job)) {
            return Abort(cursor, kMsgBackupFailed, InitOutcome::BackupFailed, record_.backupNote);
        }
    }

    job.apply();

    op_.Progress("Uploading changed EE cells");
    if (Stopped()) {
        return Interrupted(cursor);
    }
    if (const std::optional<InitOutcome> swapped = UnitSwapped(cursor)) {
        return *swapped;
    }
    cellsToWrite_ = PendingCells(link_);
    writesBeforeUpload_ = link_.EeWritesSent();
    const bool uploaded = link_.UploadSettings();
    record_.cellsWritten = cellsToWrite_ - PendingCells(link_);
    if (!uploaded) {
        return Stopped() ? Interrupted(cursor)
                         : Abort(cursor, restoring_ ? kMsgRestoreUploadFailed : kMsgUploadFailed,
                                 InitOutcome::UploadFailed, link_.EeProblem());
    }
    // Answers to writes say nothing about what was stored: reading back is what does.
    // The second brand's EE is never read, so it gets no read request either.
    std::string note;
    if (link_.m_isPendrix) {
        note = "The unit is of the second brand, whose EE is never read: the written cells were not read back.";
    } else if (!verify_) {
        note = "The written cells were not read back: the read-back was left out.";
    } else {
        op_.Progress("Reading back the written EE cells");
        if (!link_.VerifySettings()) {
            return Stopped() ? Interrupted(cursor)
                             : Abort(cursor, restoring_ ? kMsgRestoreVerifyFailed : kMsgVerifyFailed,
                                     InitOutcome::VerifyFailed, link_.EeProblem());
        }
        record_.verified = true;
    }
    record_.verifyNote = note;

    op_.Progress("Resetting and rebooting");
    if (Stopped()) {
        return Interrupted(cursor);
    }
    if (const std::optional<InitOutcome> swapped = UnitSwapped(cursor)) {
        return *swapped;
    }
    link_.ResetAndReboot();
    if (link_.DeviceGone()) {
        // Written (and read back, unless said otherwise), but perhaps never reset.
        note += (note.empty() ? "" : "\n") + GoneDeviceCause() + " The reset and reboot may not have reached it.";
    }
    link_.Disconnect();
    cursor.End();
    Report(job.successMessage, InitOutcome::Success, note);
    return InitOutcome::Success;
}

InitOutcome FactoryProcedure::Run(int port, const std::string& serial)
{
    Job job;
    job.action = "init";
    job.port = port;
    // The bytes the unit gets, whatever front end the text came from.
    const std::optional<std::string> stored = StoredSerialNumber(serial);
    job.serialAsked = stored.value_or(serial);
    job.serialStorable = stored.has_value();
    job.apply = [this, serial = job.serialAsked] {
        WriteFactoryFields(serial, CalibrationDateText());
        op_.FieldsWritten(link_);
    };
    job.successMessage = kMsgSuccess;
    return Execute(job);
}

InitOutcome FactoryProcedure::Restore(int port, const ee::Backup& backup, bool force)
{
    Job job;
    job.action = "restore";
    job.port = port;
    job.serialAsked = backup.serialNumber;
    job.check = [this, &backup, force](std::string* message, std::string* detail) {
        return RestoreRefusal(link_, backup, force, message, detail);
    };
    job.apply = [this, &backup] {
        link_.m_bank0Image = backup.bank0;
        link_.m_bank1Image = backup.bank1;
    };
    job.successMessage = kMsgRestored;
    return Execute(job);
}

// What the steps share: the factory fields, the backup, the reports and the pauses.

void FactoryProcedure::WriteFactoryFields(const std::string& serial, const std::string& calDate)
{
    for (const ee::FactoryField& field : ee::kFactoryFields) {
        const std::span<std::uint8_t> bank =
            field.bank == 0 ? std::span<std::uint8_t>(link_.m_bank0Image) : std::span<std::uint8_t>(link_.m_bank1Image);
        ee::PutFactoryValue(bank, field, serial, calDate);
    }
}

std::string FactoryProcedure::GoneDeviceCause() const
{
    return link_.DeviceGone() ? "The device " + link_.GoneDevicePath() + " was removed or the unit hung up."
                              : std::string();
}

void FactoryProcedure::Report(const std::string& message, InitOutcome outcome, std::string detail)
{
    // A lost device explains every failure after it, whatever the step saw.
    if (outcome == InitOutcome::DeviceLost) {
        detail = GoneDeviceCause() + (detail.empty() ? "" : "\n" + detail);
    }
    // The record is kept before anything is shown: no output, nor a stop after it, loses it.
    // Nothing here waits for another program's lock; what must, waits after the message.
    const bool recorded = running_ && records_ != nullptr;
    if (running_) {
        record_.outcome = OutcomeName(outcome);
        record_.message = message;
        record_.durationMs = TicksSince(startTick_, CurrentPlatform().TickCount());
        if (recorded) {
            // A record that could not be kept leaves the run's result standing.
            records_->Keep(record_, &detail);
        }
        // Kept: a program told to end at once need wait no longer.
        recordHold_.reset();
    }
    if (detail.empty()) {
        op_.ShowMessage(message);
    } else {
        op_.ShowMessageWithCause(message, detail);
    }
    // After the message: a slow database or a held lock never delays or hides what became
    // of the unit, and the run's result stands whatever becomes of its record.
    if (recorded) {
        records_->Complete(outcome, link_.CancelTokenInUse());
    }
}

// The cursor ends before the message; a connection the check made is closed after it.
bool FactoryProcedure::PreflightFails(WaitCursor& cursor, InitOutcome outcome, const char* message,
                                      const std::string& cause)
{
    cursor.End();
    if (outcome != InitOutcome::Interrupted && outcome != InitOutcome::NoPortSelected && link_.DeviceGone()) {
        // Whatever the step saw next (no answer to the version query, no unit at the second rate) came of it.
        outcome = InitOutcome::DeviceLost;
        message = kMsgDeviceLost;
    }
    preflightFailure_ = outcome;
    if (outcome == InitOutcome::Interrupted) {
        Report(kMsgInterrupted, outcome);
    } else if (outcome == InitOutcome::DeviceLost) {
        Report(message, outcome);
    } else {
        Report(message, outcome, cause);
    }
    if (outcome != InitOutcome::NoPortSelected) {
        link_.Disconnect();
    }
    return false;
}

// A stop after the pre-flight check: the cursor ends before the message, and the
// connection closes after it.
InitOutcome FactoryProcedure::Abort(WaitCursor& cursor, std::string message, InitOutcome outcome, std::string detail)
{
    cursor.End();
    const bool written = WritesSent();
    if (outcome != InitOutcome::Interrupted && link_.DeviceGone()) {
        outcome = InitOutcome::DeviceLost;
        message = !written ? kMsgDeviceLost : restoring_ ? kMsgRestoreDeviceLostAfterWrites : kMsgDeviceLostAfterWrites;
    }
    if (restoring_ && written) {
        detail.append(detail.empty() ? "" : "\n").append(RestoredCellsNote());
    }
    Report(message, outcome, std::move(detail));
    link_.Disconnect();
    return outcome;
}

InitOutcome FactoryProcedure::Interrupted(WaitCursor& cursor)
{
    // A write that was sent may have been stored: the unit is then neither as it was nor finished.
    const char* message = WritesSent() ? (restoring_ ? kMsgRestoreInterruptedAfterWrites : kMsgInterruptedAfterWrites)
                          : serviceStarted_ ? kMsgInterruptedInService
                                            : kMsgInterrupted;
    return Abort(cursor, message, InitOutcome::Interrupted);
}

std::optional<InitOutcome> FactoryProcedure::UnitSwapped(WaitCursor& cursor)
{
    if (!unitCheck_ || !record_.identified) {
        return std::nullopt;
    }
    std::string why;
    if (unitCheck_(*record_.identified, &why)) {
        return std::nullopt;
    }
    if (Stopped()) {
        return Interrupted(cursor);
    }
    return Abort(cursor, WritesSent() ? kMsgUnitSwappedAfterWrites : kMsgUnitSwapped, InitOutcome::OtherUnit, why);
}

bool FactoryProcedure::WritesSent() const
{
    return link_.EeWritesSent() != writesAtStart_;
}

std::string FactoryProcedure::RestoredCellsNote() const
{
    const std::string before = record_.backupFile.empty() ? std::string() : " (saved in " + record_.backupFile + ")";
    // A write the unit never answered may or may not have been stored.
    const bool unanswered =
        link_.EeWritesSent() - writesBeforeUpload_ > record_.cellsWritten && !link_.EeWriteRefused();
    return std::to_string(record_.cellsWritten) + " of the " + std::to_string(cellsToWrite_) +
           " cells the backup changes were written; the others hold what the unit held before the restore" + before +
           (unanswered ? ", the one whose write went unanswered perhaps excepted." : ".");
}

// Through the platform, so that a virtual clock runs the long pauses in the tests; a
// lost device cannot come back during one, and a stop ends it.
void FactoryProcedure::Pause(std::uint32_t ms)
{
    if (!StepEnds()) {
        CurrentPlatform().Pause(ms, link_.CancelTokenInUse());
    }
}

bool FactoryProcedure::SaveBackupOfBanks(const Job& job)
{
    ee::Backup backup;
    backup.time = util::UtcTimeText();
    backup.program = program_;
    backup.port = record_.port == 0 ? std::string() : PortName(record_.port);
    backup.device = record_.device;
    backup.serialAsked = job.serialAsked;
    backup.firmware = firmware_;
    // The shadows hold the banks exactly as read.
    backup.bank0 = link_.m_bank0Shadow;
    backup.bank1 = link_.m_bank1Shadow;
    ee::TakeIdentityFromBanks(backup);
    std::string error;
    const std::optional<std::string> path = SaveBackup(backup, &error);
    if (!path) {
        record_.backupNote = error;
        return false;
    }
    record_.backupFile = *path;
    return true;
}

} // namespace molvex
