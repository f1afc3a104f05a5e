#pragma once
// What the serving thread and the simulator's owner share: the unit, its options and
// what the owner asks about, under one lock, and the EE file the unit saves to.

#include <cstddef>
#include <mutex>
#include <string>

#include "sim/ee_image.h"
#include "sim/k410_simulator.h"
#include "sim/unit.h"

namespace k410sim {

struct SharedUnit {
    explicit SharedUnit(SimOptions o) : options(std::move(o)) {}

    mutable std::mutex mutex; // guards the fields up to `loadWarning`
    SimOptions options;
    Unit unit;
    // False while the unit is off the adapter: the line stays, nobody answers on it.
    bool connected = true;
    // Counts the units connected since Start; a text begun under another unit is not run.
    unsigned unitNumber = 0;
    EeImage newUnitEe = DefaultEe(); // what each newly connected unit starts from
    std::size_t repliesDropped = 0;  // replies the tool did not take in time
    std::string devicePath;
    bool serving = false;
    std::string loadWarning; // from the EE file's load at Start

    std::string eeFile;   // fixed at Start; empty when changes stay in memory
    std::mutex saveMutex; // saves in turn, so the newest state is written last

    // Writes the EE banks to `eeFile`, if any; a failure is reported on standard error.
    void SaveEe();
};

} // namespace k410sim
