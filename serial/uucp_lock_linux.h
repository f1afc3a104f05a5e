#pragma once
// Where the lock files live here: LCK..<device name> in the lock directory, holding
// the holder's pid as ten characters right-aligned and a line feed.

namespace molvex {

// The lock directory: $MOLVEX_LOCK_DIR when set (tests), else /var/lock.
inline constexpr const char* kLockDirEnvVar = "MOLVEX_LOCK_DIR";
inline constexpr const char* kDefaultLockDir = "/var/lock";

} // namespace molvex
