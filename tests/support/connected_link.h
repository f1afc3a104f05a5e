#pragma once
// A link connected to a simulated unit on the virtual clock, with the unit's
// transcript cleared once the identification is over.

#include <gtest/gtest.h>

#include "instrument/tec_instrument.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/virtual_platform.h"

namespace molvex::testing {

class ConnectedLinkTest : public ::testing::Test {
protected:
    // `realMicrosPerMs`: a slower virtual clock keeps a busy machine's unit within its time-outs.
    explicit ConnectedLinkTest(k410sim::SimOptions options = {}, std::uint32_t realMicrosPerMs = 20)
        : clock(1000, realMicrosPerMs), unit(std::move(options))
    {
    }

    // Runs before connecting: the place to give the unit its EE.
    virtual void PrepareUnit() {}

    void SetUp() override
    {
        PrepareUnit();
        ASSERT_TRUE(link.Connect(unit.Port(), 38400));
        TranscriptEndingWith(unit.Sim(), ":TEC:V?\r\n");
        unit.Sim().ClearTranscript();
    }

    // What the unit received, once it has taken `lastText`.
    std::string SentEndingWith(const std::string& lastText) { return TranscriptEndingWith(unit.Sim(), lastText); }

    VirtualPlatform clock;
    ScopedPlatform scoped{clock};
    SimulatedUnit unit;
    CTecInstrument link;
};

} // namespace molvex::testing
