/*
 * Runs a simulated unit for as long as a fixture lives, and polls its transcript until it ends as
 * wanted or stops changing. The unit is started first and then registered under its port. A
 * failure of either step is recorded against the running test, not thrown.
 */
#include "sim_fixture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace molvex::testing {

// These waits poll on real time: the simulator cannot wake a waiting test, and it runs
// on real time whatever a test's virtual clock says.
std::string TranscriptEndingWith(const k410sim::Simulator& sim, const std::string& suffix)
{
    std::string text = sim.Transcript();
    // The text is checked before each sleep, so one that already ends with the suffix costs no
    // wait.
    for (int i = 0; i < 2000 && !text.ends_with(suffix); ++i) {
        usleep(1000);
        text = sim.Transcript();
    }
    return text;
}

std::string SettledTranscript(const k410sim::Simulator& sim)
{
    using Clock = std::chrono::steady_clock;
    const auto giveUp = Clock::now() + std::chrono::seconds(3);
    std::string seen = sim.Transcript();
    auto since = Clock::now();
    // The 100 ms count from the last change: text changing at 60 and 120 ms is returned at about
    // 220.
    while (Clock::now() < giveUp && Clock::now() - since < std::chrono::milliseconds(100)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string now = sim.Transcript();
        if (now != seen) {
            seen = std::move(now);
            since = Clock::now();
        }
    }
    return seen;
}

SimulatedUnit::SimulatedUnit(k410sim::SimOptions options, int portNumber)
    : sim_(std::make_unique<k410sim::Simulator>(std::move(options))), port_(portNumber)
{
    std::string error;
    if (!sim_->Start(&error)) {
        ADD_FAILURE() << "simulator did not start: " << error;
        // ADD_FAILURE does not leave the constructor, so this return keeps an unstarted unit from
        // being registered.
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
