/*
 * Judges a line by its output speed and frame bits alone; baud 0 never matches.
 */
#include "sim/line_settings.h"

#include "serial/baud_rates_linux.h"

namespace k410sim {

bool LineMatches(const termios& t, std::uint32_t baud)
{
    const tcflag_t frame = t.c_cflag & (CSIZE | PARENB | CSTOPB);
    return BaudOf(cfgetospeed(&t)) == baud && baud != 0 && frame == CS8;
}

} // namespace k410sim
