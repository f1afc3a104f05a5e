/*
 * Sends the note to the platform's debug output, not the operator.
 */
#include "app/procedure/operator_seam.h"

#include "serial/platform.h"

namespace molvex {

void OperatorSeam::NoteBelowMessage(const std::string& note)
{
    CurrentPlatform().DebugOutput(note + "\r\n");
}

} // namespace molvex
