#include "sim_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>


namespace molvex::testing {

std::string TranscriptEndingWith(const k410sim::Simulator& sim, const std::string& suffix)
{
    std::string text = sim.Transcript();
    for (int i = 0; i < 2000 && !text.ends_with(suffix); ++i) {
        usleep(1000);
        text = sim.Transcript();
    }
    return text;
}

SimulatedUnit::SimulatedUnit(k410sim::SimOptions options, int portNumber)
    : sim_(std::make_unique<k410sim::Simulator>(std::move(options))), port_(portNumber)
{
    std::string error;
    if (!sim_->Start(&error)) {
        ADD_FAILURE() << "simulator did not start: " << error;
        return;
    }
    if (!sim_->RegisterPort(ports_.Path(), port_, &error)) {
        ADD_FAILURE() << "simulator not registered: " << error;
    }
}

SimulatedUnit::~SimulatedUnit()
{
    sim_->Stop();
}

} // namespace molvex::testing
