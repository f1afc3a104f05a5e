#pragma once
// The lock that terminal programs (dial-out tools, modem managers) check before they
// use a serial line, where the system keeps such locks; elsewhere a port opened for
// exclusive use needs none, and taking one always succeeds.

#include <string>

namespace molvex {

class UucpLock {
public:
    enum class Outcome {
        Taken,       // the lock file is ours
        Held,        // a live process holds it; `why` names it
        Unavailable, // no lock file could be made (e.g. the directory is not writable); not held
    };

    UucpLock() = default;
    ~UucpLock() { Release(); }
    UucpLock(const UucpLock&) = delete;
    UucpLock& operator=(const UucpLock&) = delete;

    // Takes the lock for the device at `devicePath` (a link is followed to the device),
    // taking over a lock whose holder has died.
    Outcome Acquire(const std::string& devicePath, std::string* why);
    // Removes the lock file when it is still ours.
    void Release();

    // The lock file's path for a device; empty where the system keeps no lock files.
    static std::string LockPathFor(const std::string& devicePath);

private:
    std::string path_; // the lock file we hold; empty when none
};

} // namespace molvex
