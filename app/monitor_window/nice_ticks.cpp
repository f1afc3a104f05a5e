#include "app/monitor_window/nice_ticks.h"

#include <algorithm>
#include <cmath>

#include "instrument/tec_commands.h"

namespace molvex::monitor {

AxisTicks NiceTicks(double low, double high, int maxTicks)
{
    AxisTicks ticks;
    maxTicks = std::max(maxTicks, 2);
    if (!std::isfinite(low) || !std::isfinite(high) || high <= low) {
        return ticks;
    }
    // The smallest nice step that gives no more than maxTicks ticks.
    const double rough = (high - low) / maxTicks;
    int exponent = static_cast<int>(std::floor(std::log10(rough)));
    int factor = 1; // the step is factor x 10^exponent
    while (factor * std::pow(10.0, exponent) < rough * (1.0 - 1e-12)) {
        factor = factor == 1 ? 2 : factor == 2 ? 5 : 1;
        exponent += factor == 1 ? 1 : 0;
    }
    const auto fill = [&] {
        ticks.step = factor * std::pow(10.0, exponent);
        // 1, 2 and 5 times 10^n need exactly max(0, -n) decimals.
        ticks.decimals = std::max(0, -exponent);
        ticks.values.clear();
        const double first = std::ceil(low / ticks.step - 1e-9);
        const double last = std::floor(high / ticks.step + 1e-9);
        for (double k = first; k <= last; k += 1.0) {
            ticks.values.push_back(k * ticks.step);
        }
    };
    fill();
    // A range that holds a single multiple still gets two labels: the next smaller step.
    while (ticks.values.size() < 2) {
        factor = factor == 5 ? 2 : factor == 2 ? 1 : 5;
        exponent -= factor == 5 ? 1 : 0;
        fill();
    }
    return ticks;
}

ValueRange PaddedRange(double low, double high)
{
    if (high - low <= std::max(std::fabs(high), std::fabs(low)) * 1e-6) {
        // Flat: a band of a thousandth of the value, at least 0.001 wide each way.
        const double half = std::max(std::fabs(high) * 1e-3, 1e-3);
        const double middle = (low + high) / 2.0;
        return {middle - half, middle + half};
    }
    const double margin = (high - low) * 0.08;
    return {low - margin, high + margin};
}

std::string TickText(double value, int decimals)
{
    std::string s = FixedText(value, decimals);
    // A tick computed as -0.0 or -0.00 reads as plain 0.
    if (s.front() == '-' && s.find_first_not_of("-0.") == std::string::npos) {
        s.erase(0, 1);
    }
    return s;
}

} // namespace molvex::monitor
