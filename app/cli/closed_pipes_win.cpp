#include "app/cli/guarded_output.h"

namespace molvex::cli {

// Windows sends no signal for a pipe without a reader: the write fails by itself.
void IgnoreClosedPipes() {}

} // namespace molvex::cli
