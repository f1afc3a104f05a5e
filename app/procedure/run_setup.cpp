#include "app/procedure/run_setup.h"

#include "app/procedure/station_database_sink.h"
#include "app/procedure/station_log_sink.h"

namespace molvex {

RecordSinks StationRecordSinks(const RunSetup& setup)
{
    RecordSinkList sinks;
    if (setup.database != nullptr) {
        sinks.push_back(std::make_unique<StationDatabaseSink>(*setup.database));
    }
    sinks.push_back(std::make_unique<StationLogSink>());
    // The database's Timeout is the run's one deadline when there is one.
    const int timeout = setup.database != nullptr ? setup.database->Settings().timeoutSeconds : kDatabaseTimeoutSeconds;
    return RecordSinks(std::move(sinks), timeout, setup.records);
}

InitOutcome RunProcedure(const RunSetup& setup, const RunStep& step)
{
    setup.link.SetCancelToken(setup.cancel);
    RecordSinks records = StationRecordSinks(setup);
    FactoryProcedure procedure(setup.link, setup.op, setup.program);
    procedure.SetVerify(setup.verify);
    procedure.SetRecordSinks(&records);
    return step(procedure);
}

} // namespace molvex
