/*
 * Rebuilds a port list while trying to keep the operator's choice: it notes the old selection and
 * entries, clears the list, probes the port numbers and then selects. Entries carry their port
 * number as data, with 0 for the placeholder.
 */
#include "app/resources/port_list.h"

#include <algorithm>
#include <vector>

#include "serial/port_namespace.h"

namespace molvex::desktop {

void FillPortList(PortListControl& list, bool refresh, const std::function<bool(int)>& portExists)
{
    // Read before Clear() wipes the list; 0 stands for no selection as well as for the
    // placeholder.
    const int selected = list.GetSel();
    const std::int32_t selectedPort = selected >= 0 ? list.GetData(selected) : 0;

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
    int foundIndex = -1;
    for (int n = kFirstPortNumber; n <= kLastPortNumber; ++n) {
        if (!portExists(n)) {
            continue;
        }
        const int index = list.Add(PortName(n), n);
        if (refresh && std::find(previous.begin(), previous.end(), n) == previous.end()) {
            newPortIndex = index;  // a later one wins: the highest-numbered newcomer
        }
        if (n == selectedPort) {
            foundIndex = index;
        }
    }

    // With COM3 selected, a refresh that finds COM5 and COM7 new selects COM7; without a newcomer
    // COM3 stays selected.
    if (refresh && newPortIndex >= 0) {
        list.SetSel(newPortIndex);
    } else if (selectedPort > 0 && foundIndex >= 0) {
        list.SetSel(foundIndex);
    } else {
        list.SetSel(0);
    }
}

} // namespace molvex::desktop
