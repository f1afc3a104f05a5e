#include "sim_fixture.h"

#include <gtest/gtest.h>


namespace molvex::testing {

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
