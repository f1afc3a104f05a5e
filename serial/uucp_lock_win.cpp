#include "uucp_lock.h"

// Windows has no lock files for serial lines: a port opened without sharing is already
// exclusive, so there is nothing to take or release.

namespace molvex {

UucpLock::Outcome UucpLock::Acquire(const std::string& /*devicePath*/, std::string* /*why*/)
{
    return Outcome::Taken;
}

void UucpLock::Release()
{
    path_.clear();
}

std::string UucpLock::LockPathFor(const std::string& /*devicePath*/)
{
    return {};
}

} // namespace molvex
