#pragma once
// A unit that went away while it was polled (unplugged, its line hung up): both monitor
// programs tell it the same way, and neither claims to have released it with LOCAL.

#include <string>

#include "instrument/tec_instrument.h"

namespace molvex::monitor {

// The port closed itself under the worker: every later reading would be missing, and
// nothing sent reaches the unit.
bool UnitLost(CTecInstrument& link);

// "lost the K410 on COM7: the device went away or hung up the line; polling stopped"
std::string LostUnitText(int port);

} // namespace molvex::monitor
