#pragma once
// k410-init --station from a terminal: station.ini's slots and serial source, the board on
// standard output, a scanner's lines from standard input, Ctrl+C to stop.

#include <istream>
#include <ostream>

namespace molvex {
class StationDatabase;
}

namespace molvex::init {

// The exit status: success when every unit served was initialised, usage when station.ini
// or the serial numbers' files cannot be used. `terminal`: the board is redrawn in place.
// `in`: the scanner's lines (read on a thread of their own, for Source=scan).
int RunStationConsole(bool verify, const StationDatabase* database, std::istream& in, std::ostream& out,
                      std::ostream& err, bool terminal);

} // namespace molvex::init
