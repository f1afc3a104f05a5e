#pragma once
// k410-init as a function of its command line and its two output streams.

#include <ostream>

#include "app/procedure/factory_procedure.h"

namespace molvex::init {

// The exit status for the procedure's outcome.
int ExitStatusFor(InitOutcome outcome);

// Runs k410-init on the platform in force; returns the exit status.
int RunInit(int argc, char* argv[], std::ostream& out, std::ostream& err);

} // namespace molvex::init
