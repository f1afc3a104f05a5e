/*
 * Builds a FactoryProcedure for a single run, configures it from the setup and returns whatever
 * outcome the step gives.
 */
#include "app/procedure/run_setup.h"

#include <optional>

namespace molvex {

InitOutcome RunProcedure(const RunSetup& setup, const RunStep& step)
{
    setup.link.SetCancelToken(setup.cancel);
    FactoryProcedure procedure(setup.link, setup.op, setup.program);
    procedure.SetVerify(setup.verify);
    procedure.SetStationDatabase(setup.database);
    return step(procedure);
}

InitOutcome RunWithStationDatabase(CTecInstrument& link, const CancelToken& cancel, OperatorSeam& op, int port,
                                   const std::string& serial)
{
    // Lives in this scope because the procedure gets just a pointer to it; without a configured
    // data source it stays empty and the pointer is null.
    std::optional<StationDatabase> database;
    if (auto settings = ReadStationDatabaseSettings(std::nullopt)) {
        database.emplace(std::move(*settings));
    }
    return RunProcedure({.link = link, .cancel = &cancel, .op = op, .database = database ? &*database : nullptr},
                        [&](FactoryProcedure& procedure) { return procedure.Run(port, serial); });
}

} // namespace molvex
