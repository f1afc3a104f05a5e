#include "app/cli/guarded_output.h"

#include <csignal>

namespace molvex::cli {

// A write to a pipe without a reader then fails with EPIPE instead of ending the process.
void IgnoreClosedPipes()
{
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace molvex::cli
