#include "sim/line_settings.h"

#include <array>
#include <utility>

namespace k410sim {

namespace {

constexpr std::array<std::pair<speed_t, std::uint32_t>, 31> kRates{{
    {B50, 50}, {B75, 75}, {B110, 110}, {B134, 134}, {B150, 150}, {B200, 200}, {B300, 300},
    {B600, 600}, {B1200, 1200}, {B1800, 1800}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600},
    {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
    {B460800, 460800}, {B500000, 500000}, {B576000, 576000}, {B921600, 921600},
    {B1000000, 1000000}, {B1152000, 1152000}, {B1500000, 1500000}, {B2000000, 2000000},
    {B2500000, 2500000}, {B3000000, 3000000}, {B3500000, 3500000}, {B4000000, 4000000},
    {B0, 0},
}};

} // namespace

std::optional<speed_t> SpeedCode(std::uint32_t baud)
{
    for (const auto& [code, rate] : kRates) {
        if (rate == baud && baud != 0) {
            return code;
        }
    }
    return std::nullopt;
}

std::uint32_t BaudOf(speed_t code)
{
    for (const auto& [c, rate] : kRates) {
        if (c == code) {
            return rate;
        }
    }
    return 0;
}

bool LineMatches(const termios& t, std::uint32_t baud)
{
    const tcflag_t frame = t.c_cflag & (CSIZE | PARENB | CSTOPB);
    return BaudOf(cfgetospeed(&t)) == baud && baud != 0 && frame == CS8;
}

} // namespace k410sim
