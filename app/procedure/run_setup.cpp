#include "app/procedure/run_setup.h"

namespace molvex {

InitOutcome RunProcedure(const RunSetup& setup, const RunStep& step)
{
    setup.link.SetCancelToken(setup.cancel);
    FactoryProcedure procedure(setup.link, setup.op, setup.program);
    procedure.SetVerify(setup.verify);
    procedure.SetStationDatabase(setup.database);
    return step(procedure);
}

} // namespace molvex
