#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/scoped_variable.h"

namespace molvex::testing {

// Makes a fresh directory and points $MOLVEX_PORTS at it, and another for the station's
// files, with $XDG_DATA_HOME, $XDG_STATE_HOME and $XDG_CONFIG_HOME inside it, so that no
// test writes backups or log lines into the user's folders or follows the user's
// station.ini. Puts all back on destruction.
class PortsDirectory {
public:
    PortsDirectory();
    ~PortsDirectory();
    PortsDirectory(const PortsDirectory&) = delete;
    PortsDirectory& operator=(const PortsDirectory&) = delete;

    const std::string& Path() const { return path_; }
    // A scratch file path inside the directory.
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Where $XDG_DATA_HOME and $XDG_STATE_HOME point.
    std::string DataHome() const { return station_ + "/data"; }
    std::string StateHome() const { return station_ + "/state"; }
    std::string ConfigHome() const { return station_ + "/config"; }

private:
    void Set(const char* name, const std::string& value);

    std::string path_;
    std::string station_;
    std::vector<std::unique_ptr<ScopedVariable>> variables_;
};

} // namespace molvex::testing
