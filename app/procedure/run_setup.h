#pragma once
// How every front end sets up a run: the link and the cancel token it looks at, the
// operator side, and the procedure with its read-back and station database. k410-init,
// --batch, the dialogs and the benchmark all start their runs here.

#include <functional>
#include <string>

#include "app/procedure/factory_procedure.h"

namespace molvex {

struct RunSetup {
    CTecInstrument& link;
    // Raised to stop the run between exchanges; null for a run nothing stops.
    const CancelToken* cancel = nullptr;
    OperatorSeam& op;
    // Names the front end in backups and the station log.
    std::string program = kDesktopProgramName;
    // False leaves out the read-back after the upload.
    bool verify = true;
    // Also receives the run's record; none by default. It must outlive the run.
    const StationDatabase* database = nullptr;
};

// What the run does with its procedure: a factory run or a restore, with their inputs.
using RunStep = std::function<InitOutcome(FactoryProcedure&)>;

// Sets the procedure up as `setup` says and runs `step` with it.
InitOutcome RunProcedure(const RunSetup& setup, const RunStep& step);

} // namespace molvex
