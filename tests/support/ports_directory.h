#pragma once

#include <string>

namespace molvex::testing {

// Makes a fresh directory, points $MOLVEX_PORTS at it, and puts both back on destruction.
class PortsDirectory {
public:
    PortsDirectory();
    ~PortsDirectory();
    PortsDirectory(const PortsDirectory&) = delete;
    PortsDirectory& operator=(const PortsDirectory&) = delete;

    const std::string& Path() const { return path_; }
    // A scratch file path inside the directory.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

} // namespace molvex::testing
