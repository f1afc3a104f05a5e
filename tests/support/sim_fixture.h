#pragma once
// A simulated K410 registered as COMn in a private $MOLVEX_PORTS directory, for
// tests that talk to it through a real pseudo-terminal.

#include <memory>
#include <string>

#include "sim/k410_simulator.h"
#include "tests/support/ports_directory.h"

namespace molvex::testing {

// The unit's transcript once it ends with `suffix`, or as it stands after two seconds.
std::string TranscriptEndingWith(const k410sim::Simulator& sim, const std::string& suffix);

// What the unit received once nothing more has come for a while (a child that has
// exited may have sent bytes the unit has not taken in yet); at most three seconds.
std::string SettledTranscript(const k410sim::Simulator& sim);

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
