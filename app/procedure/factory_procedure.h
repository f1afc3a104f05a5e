#pragma once
// The factory initialisation: pre-flight check, service command, equipment wait,
// download, EE backup, factory fields, upload, read-back, reset, reboot, the station
// log's line and the outcome message. A restore takes the same steps with a backup's
// cells in place of the factory fields. It runs the same behind the dialog's Init
// button and behind k410-init.

#include <functional>
#include <optional>
#include <string>

#include "app/procedure/init_outcome.h"
#include "app/procedure/operator_messages.h"
#include "app/procedure/operator_seam.h"
#include "app/procedure/record_sink.h"
#include "app/station/station_log.h"
#include "instrument/ee_backup_text.h"
#include "instrument/tec_instrument.h"
#include "util/end_hold.h"

namespace molvex {

class FactoryProcedure {
public:
    // `program` names the front end in backups and the station log.
    FactoryProcedure(CTecInstrument& link, OperatorSeam& op, std::string program = kDesktopProgramName)
        : link_(link), op_(op), program_(std::move(program))
    {
    }

    // Connects to the unit on `port` (0: none selected), identifies it and checks its
    // firmware; on false the operator has been told why.
    bool PreflightCheck(int port);
    // The whole procedure behind "Init to K410": the unit on `port` gets the factory
    // fields with `serial` as its serial number, in the bytes StoredSerialNumber gives.
    InitOutcome Run(int port, const std::string& serial);
    // Leaves out the read-back after the upload (on by default; the dialog always reads back).
    void SetVerify(bool verify) { verify_ = verify; }
    // Where each run's record goes (nowhere by default); they must outlive the procedure's runs.
    void SetRecordSinks(RecordSinks* records) { records_ = records; }
    // Writes `backup` back to the unit on `port`: the same steps as Run, with the
    // backup's cells in place of the factory fields. Unless `force`, refuses a unit that
    // is not the backup's (see RestoreRefusal).
    InitOutcome Restore(int port, const ee::Backup& backup, bool force);

    // Asked, when set, before the first EE write and before the reset: whether the unit
    // on the link is still the one `identified` at the start; false with why not. A plain
    // run has none and sends nothing for it.
    using UnitCheck = std::function<bool(const IdentifiedUnit& identified, std::string* why)>;
    void SetUnitCheck(UnitCheck check) { unitCheck_ = std::move(check); }
    // What each run's record says of the station's fixture; none for a plain run.
    void SetStationRun(std::optional<StationRun> station) { station_ = std::move(station); }

    // What the last Run or Restore did, as the station log received it.
    const RunRecord& Record() const { return record_; }

private:
    class WaitCursor;

    // Lays every factory field into the link's bank images.
    void WriteFactoryFields(const std::string& serial, const std::string& calDate);
    // What a run does between the download and the upload.
    struct Job {
        const char* action;
        int port = 0; // 0 when none is selected
        std::string serialAsked;
        bool serialStorable = true; // false: a character of it has no byte the unit can hold
        // Looks at the banks as read before anything is saved or written: a refusal
        // (its outcome and the message) or nullopt to go on.
        std::function<std::optional<InitOutcome>(std::string* message, std::string* detail)> check;
        // Writes the run's cells into the link's images.
        std::function<void()> apply;
        const char* successMessage;
    };

    InitOutcome Execute(const Job& job);
    bool SaveBackupOfBanks(const Job& job);
    // A device that has gone makes the outcome DeviceLost, whatever the step saw.
    InitOutcome Abort(WaitCursor& cursor, std::string message, InitOutcome outcome, std::string detail = {});
    // An EE write was sent in this run: the unit may hold part of what the run meant to write.
    bool WritesSent() const;
    // What a restore that stopped after writing left in the unit.
    std::string RestoredCellsNote() const;
    // Shows a message; during a run, first completes the run's record and gives it to the
    // sinks, and after the message lets them finish.
    void Report(const std::string& message, InitOutcome outcome, std::string detail = {});
    // A stop asked for through the link's cancel token.
    bool Stopped() const { return link_.CancelRequested(); }
    // A stop asked for, or the device gone: either way no further exchange is worth making.
    bool StepEnds() const { return Stopped() || link_.DeviceGone(); }
    // Names the device that went away; empty while it is there.
    std::string GoneDeviceCause() const;
    InitOutcome Interrupted(WaitCursor& cursor);
    // The unit check's refusal, as the run's end; nullopt to go on.
    std::optional<InitOutcome> UnitSwapped(WaitCursor& cursor);
    // Sleeps `ms`, ending early once a stop is asked for.
    void Pause(std::uint32_t ms);
    // `cause`, when known, says why the port could not be used.
    bool PreflightFails(WaitCursor& cursor, InitOutcome outcome, const char* message, const std::string& cause = {});

    CTecInstrument& link_;
    OperatorSeam& op_;
    std::string program_;
    InitOutcome preflightFailure_ = InitOutcome::PortNotOpened;
    bool verify_ = true;
    RecordSinks* records_ = nullptr;
    std::int64_t writesAtStart_ = 0;
    std::string firmware_; // the answer to the pre-flight version query
    bool running_ = false;
    bool restoring_ = false;      // the run is a restore
    bool serviceStarted_ = false; // the service command was sent
    int cellsToWrite_ = 0;        // cells the upload had to write
    std::int64_t writesBeforeUpload_ = 0;
    std::uint32_t startTick_ = 0;
    UnitCheck unitCheck_;
    std::optional<StationRun> station_;
    RunRecord record_;
    // On from the run's start until its log line is written.
    std::optional<util::EndHold> recordHold_;
};

} // namespace molvex
