#pragma once
// The lock file that terminal programs (dial-out tools, modem managers) check before
// they use a serial line: LCK..<device name> in the lock directory, holding the
// holder's pid as ten characters right-aligned and a line feed.

#include <string>

namespace molvex {

// The lock directory: $MOLVEX_LOCK_DIR when set (tests), else /var/lock.
inline constexpr const char* kLockDirEnvVar = "MOLVEX_LOCK_DIR";
inline constexpr const char* kDefaultLockDir = "/var/lock";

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

    // The lock file's path for a device: LCK.. and the name under /dev with '/' as '_'.
    static std::string LockPathFor(const std::string& devicePath);

private:
    std::string path_;  // the lock file we hold; empty when none
};

} // namespace molvex
