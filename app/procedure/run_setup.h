#pragma once
// How every front end sets up a run: the link and the cancel token it looks at, the
// operator side, and the procedure with its read-back and the sinks of its record.
// k410-init, --batch, the dialogs and the benchmarks all start their runs here.

#include <functional>
#include <string>

#include "app/procedure/factory_procedure.h"
#include "app/procedure/record_sink.h"

namespace molvex {

struct RunSetup {
    CTecInstrument& link;
    // Raised to stop the run between exchanges; null for a run nothing stops.
    const CancelToken* cancel = nullptr;
    OperatorSeam& op;
    // What the operator sees of the record after the run's message.
    RecordSeam& records;
    // Names the front end in backups and the station log.
    std::string program = kDesktopProgramName;
    // False leaves out the read-back after the upload.
    bool verify = true;
    // Also receives the run's record; none by default. It must outlive the run.
    const StationDatabase* database = nullptr;
};

// What the run does with its procedure: a factory run or a restore, with their inputs.
using RunStep = std::function<InitOutcome(FactoryProcedure&)>;

// The sinks every run's record goes to, as `setup` names them, in the order they complete
// after the message: the database first, since the log's line waits in hand for what
// time is left. A new kind of record is one line here.
RecordSinks StationRecordSinks(const RunSetup& setup);

// Sets the procedure up as `setup` says and runs `step` with it.
InitOutcome RunProcedure(const RunSetup& setup, const RunStep& step);

} // namespace molvex
