#pragma once
// Simulated units that many tests start from, each named for what it does wrong, and the
// way a table of cases gives each case a unit of its own.

#include "sim/k410_simulator.h"

namespace molvex::testing {

// A unit whose equipment never reports ready: the run waits out every "equip?".
k410sim::SimOptions NeverReadyUnit();

// A unit that answers nothing.
k410sim::SimOptions SilentUnit();

// The default unit with `change` made to it.
k410sim::SimOptions UnitWith(void (*change)(k410sim::SimOptions&));

} // namespace molvex::testing
