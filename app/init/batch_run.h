#pragma once
// k410-init --batch: several units, each on its own port and thread, at the same time.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace molvex {
class StationDatabase;
}

namespace molvex::init {

struct BatchUnit {
    int port = 0;
    std::string serial;
};

struct BatchPlan {
    std::vector<BatchUnit> units;
    std::string error; // empty when the plan is usable
};

// One "PORT SERIAL" pair a line; '#' starts a comment, blank lines are skipped. Refuses
// a bad port, a serial number the unit cannot store, and any port or serial number given
// twice, so that a refused file opens no port.
BatchPlan ParseBatchText(std::string_view text);

// Runs every unit of FILE (a regular file, at most kMaxBatchFileBytes) at once; progress
// lines on `err`, the result table on `out`.
// The exit status: initialised when every unit was, usage when FILE is refused.
// `verify`: read the written cells back, as a single run does unless told not to.
// `database`, when given, receives every unit's record.
int RunBatch(const std::string& file, bool verify, std::ostream& out, std::ostream& err,
             const StationDatabase* database = nullptr);

} // namespace molvex::init
