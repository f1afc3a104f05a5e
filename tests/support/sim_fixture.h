#pragma once
// A simulated K410 registered as COMn in a private $MOLVEX_PORTS directory, for
// tests that talk to it through a real pseudo-terminal.

#include <memory>
#include <string>

#include "sim/k410_simulator.h"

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

class SimulatedUnit {
public:
    explicit SimulatedUnit(k410sim::SimOptions options = {}, int portNumber = 7);
    ~SimulatedUnit();

    k410sim::Simulator& Sim() { return *sim_; }
    int Port() const { return port_; }
    const PortsDirectory& Ports() const { return ports_; }

private:
    PortsDirectory ports_;
    std::unique_ptr<k410sim::Simulator> sim_;
    int port_;
};

} // namespace molvex::testing
