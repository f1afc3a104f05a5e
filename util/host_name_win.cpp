#include "util/host_name.h"

#include <windows.h>

namespace molvex::util {

std::string HostName()
{
    // The DNS host name, as the network knows the machine; the NetBIOS name when that
    // is not set.
    for (const COMPUTER_NAME_FORMAT format : {ComputerNameDnsHostname, ComputerNameNetBIOS}) {
        char name[256] = {};
        DWORD size = sizeof name;
        if (GetComputerNameExA(format, name, &size) != 0 && size > 0) {
            return std::string(name, size);
        }
    }
    return {};
}

} // namespace molvex::util
