#pragma once
// What an upload still has to write: the cells whose image differs from the unit's.

#include "instrument/tec_instrument.h"

namespace molvex {

// Cells of both banks whose image differs from the shadow of what the unit holds.
int PendingCells(const CTecInstrument& link);

} // namespace molvex
