#pragma once
// Whether a backup may be written to the unit on the line: a restore is for the unit
// the backup was taken of.

#include <optional>
#include <string>

#include "app/procedure/init_outcome.h"
#include "instrument/ee_backup_text.h"
#include "instrument/tec_instrument.h"

namespace molvex {

// Looks at the banks `link` read: the refusal's outcome, with its message and the detail
// below it, or nullopt to go on. Unless `force`, refuses a unit whose serial number or
// model is neither the backup's nor what the backed-up run stored (the serial number it
// was asked for, the factory model); a second-brand unit, whose EE is never read, always.
std::optional<InitOutcome> RestoreRefusal(const CTecInstrument& link, const ee::Backup& backup, bool force,
                                          std::string* message, std::string* detail);

} // namespace molvex
