#include "app/console/guarded_output.h"

namespace molvex::console {

// Windows sends no signal for a pipe without a reader: the write fails by itself.
void IgnoreClosedPipes() {}

} // namespace molvex::console
