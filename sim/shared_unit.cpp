/*
 * Saves the EE banks from a copy, so that slow file writing never keeps other threads waiting for
 * the unit's lock.
 */
#include "sim/shared_unit.h"

#include <cstdio>

#include "sim/ee_image.h"

namespace k410sim {

void SharedUnit::SaveEe()
{
    if (eeFile.empty()) {
        return;
    }
    std::lock_guard saving(saveMutex);
    EeImage copy;
    {
        std::lock_guard lock(mutex);
        copy = unit.Ee();
    }
    std::string error;
    if (!SaveEeFile(eeFile, copy, &error)) {
        std::fprintf(stderr, "k410-sim: %s\n", error.c_str());
    }
}

} // namespace k410sim
