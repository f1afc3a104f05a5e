#pragma once
// The test program holding a device open without any lock, as another program would.

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace molvex::testing {

class DeviceHolder {
public:
    explicit DeviceHolder(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~DeviceHolder() { ::close(fd_); }
    DeviceHolder(const DeviceHolder&) = delete;
    DeviceHolder& operator=(const DeviceHolder&) = delete;

private:
    int fd_;
};

} // namespace molvex::testing
