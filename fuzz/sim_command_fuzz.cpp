// The simulated unit's command parser: any text, under any of a few behaviours, runs
// without fault and leaves both banks their size.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sim/unit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    k410sim::SimOptions options;
    options.secondBrand = (data[0] & 1) != 0;
    options.equipReadyAfter = (data[0] & 2) != 0 ? 2 : 0;
    options.wrongLengthReadIndex = (data[0] & 4) != 0 ? 0 : -1;
    options.silentAfterWrites = (data[0] & 8) != 0 ? 3 : -1;
    options.hangupAfterWrites = (data[0] & 16) != 0 ? 5 : -1;
    static k410sim::Unit unit; // kept across inputs, as a unit keeps its state across texts
    // Texts are split at line ends by the simulator before they reach the unit.
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    while (!rest.empty()) {
        const auto end = rest.find_first_of("\r\n");
        unit.Execute(rest.substr(0, end), options);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    if (unit.Ee().banks[0].size() != 404 || unit.Ee().banks[1].size() != 368) {
        std::abort();
    }
    return 0;
}
