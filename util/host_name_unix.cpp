/*
 * Asks the system through gethostname and turns a failure into an empty string.
 */
#include "util/host_name.h"

#include <unistd.h>

#include <climits>

namespace molvex::util {

std::string HostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // The byte held back stays zero, so even a cut name is terminated.
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

} // namespace molvex::util
