/*
 * Counts the unit as lost when either the link reports it gone or the latest cycle found the port
 * closed.
 */
#include "app/monitor_shared/lost_unit.h"

#include "serial/port_namespace.h"

namespace molvex::monitor {

bool UnitLost(CTecInstrument& link)
{
    return link.DeviceGone() || !link.GetLastCycle().portOpen;
}

std::string LostUnitText(int port)
{
    return "lost the K410 on " + PortName(port) + ": the device went away or hung up the line; polling stopped";
}

} // namespace molvex::monitor
