/*
 * Builds simulator options by letting a captureless function change a default set, which is then
 * returned by value; each named unit changes one field.
 */
#include "unit_options.h"

namespace molvex::testing {

k410sim::SimOptions NeverReadyUnit()
{
    return UnitWith([](k410sim::SimOptions& o) { o.equipReadyAfter = -1; });
}

k410sim::SimOptions SilentUnit()
{
    return UnitWith([](k410sim::SimOptions& o) { o.silent = true; });
}

k410sim::SimOptions UnitWith(void (*change)(k410sim::SimOptions&))
{
    k410sim::SimOptions options;
    change(options);
    return options;
}

} // namespace molvex::testing
