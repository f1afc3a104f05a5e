#include "app/resources/port_list.h"

#include <algorithm>
#include <vector>

#include "serial/port_namespace.h"

namespace molvex::desktop {

int FillPortList(PortListControl& list, bool refresh, const std::function<bool(int)>& portExists, std::int32_t heldPort)
{
    const int selected = list.GetSel();
    const std::int32_t selectedPort = heldPort > 0 ? heldPort : selected >= 0 ? list.GetData(selected) : 0;

    std::vector<std::int32_t> previous;
    if (refresh) {
        const int count = list.Count();
        previous.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            previous.push_back(list.GetData(i));
        }
    }

    list.Clear();
    list.Add(kSelectPortText, 0);

    int newPortIndex = -1;
    int newPort = 0;
    int foundIndex = -1;
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        // A run's port stays listed while the run is on it, even when its device has gone.
        if (n != heldPort && !portExists(n)) {
            continue;
        }
        const int index = list.Add(PortName(n), n);
        if (refresh && std::find(previous.begin(), previous.end(), n) == previous.end()) {
            newPortIndex = index; // a later one wins: the highest-numbered newcomer
            newPort = n;
        }
        if (n == selectedPort) {
            foundIndex = index;
        }
    }

    if (heldPort > 0) {
        list.SetSel(foundIndex);
    } else if (refresh && newPortIndex >= 0) {
        list.SetSel(newPortIndex);
    } else if (selectedPort > 0 && foundIndex >= 0) {
        list.SetSel(foundIndex);
    } else {
        list.SetSel(0);
    }
    return newPort;
}

} // namespace molvex::desktop
