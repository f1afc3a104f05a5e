// The unit taken off its adapter and a new one connected, on the same terminal.

#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "instrument/ee_layout.h"
#include "sim/ee_image.h"
#include "sim/k410_simulator.h"
#include "tests/support/sim_fixture.h"
#include "tests/sim/test_line.h"

namespace k410sim::testing {
namespace {

using molvex::testing::PortsDirectory;
using molvex::testing::SimulatedUnit;
using namespace std::chrono_literals;

constexpr const char* kIdentity = "Molvex Instruments,K410,SN-000001,v1.07";

// The default EE with another serial number, saved as a unit's EE file.
std::string EeFileWithSerial(const PortsDirectory& dir, const std::string& name, const std::string& serial)
{
    EeImage image = DefaultEe();
    molvex::ee::PutText(std::span<std::uint8_t>(image.banks[1]), molvex::ee::kSerialNumber, serial);
    std::string path = dir.File(name);
    std::string error;
    EXPECT_TRUE(SaveEeFile(path, image, &error)) << error;
    return path;
}

// Off the adapter the unit hears nothing and answers nothing, though every byte is in
// the transcript; the unit connected next is a power-on from the first one's image.
TEST(UnitChange, DisconnectedUnitIsSilentAndTheNextStartsAfresh)
{
    SimOptions options;
    options.equipReadyAfter = 1; // ready from the second query: a count the next unit starts again
    SimulatedUnit unit(options);
    Simulator& sim = unit.Sim();
    TestLine line(unit.Ports().File("COM7"));
    line.Send("!!WRITE 208, 90, 1;ERR?\r\nEQUIP?\r\nEQUIP?\r\n");
    EXPECT_EQ(line.ReadLine(), "0,\"No error\"");
    EXPECT_EQ(line.ReadLine(), "0,BUSY");
    EXPECT_EQ(line.ReadLine(), "5,READY");
    EXPECT_EQ(sim.Cell(1, 208), 90);

    sim.Disconnect();
    EXPECT_FALSE(sim.UnitConnected());
    EXPECT_EQ(SendAndCollect(line, sim, "*IDN?\r\n"), "");
    sim.Disconnect(); // already off: no second note
    EXPECT_EQ(sim.Cell(1, 208), 90) << "the unit taken away keeps its EE until another comes";

    sim.ConnectNewUnit();
    EXPECT_TRUE(sim.UnitConnected());
    line.Send("*IDN?\r\nEQUIP?\r\n");
    EXPECT_EQ(line.ReadLine(), kIdentity);
    EXPECT_EQ(line.ReadLine(), "0,BUSY");
    EXPECT_EQ(sim.EeWriteCount(), 0);
    EXPECT_EQ(sim.Cell(1, 208), 'S');

    EXPECT_EQ(sim.ReceivedLines(),
              (std::vector<std::string>{"!!WRITE 208, 90, 1;ERR?", "EQUIP?", "EQUIP?", kUnitDisconnectedLine, "*IDN?",
                                        kUnitConnectedLine, "*IDN?", "EQUIP?"}));
}

// What was on its way when the unit went is lost either way: a reply not yet sent, and
// a text whose start the old unit heard.
TEST(UnitChange, NothingCrossesFromOneUnitToTheNext)
{
    SimOptions options;
    options.replyDelayMs = 300;
    SimulatedUnit unit(options);
    Simulator& sim = unit.Sim();
    TestLine line(unit.Ports().File("COM7"));
    line.Send("*IDN?\r\n");
    ASSERT_TRUE(WaitForTranscript(sim, 7));
    sim.Disconnect();
    EXPECT_EQ(line.ReadFor(600ms), "") << "a reply from a unit no longer there";

    sim.ConnectNewUnit();
    const std::size_t before = sim.Transcript().size();
    line.Send("*ID");
    ASSERT_TRUE(WaitForTranscript(sim, before + 3));
    sim.ConnectNewUnit(); // swapped in place, with no pause between
    line.Send("N?\r\nVER?\r\n");
    EXPECT_EQ(line.ReadLine(1s), "v1.07") << "the new unit heard only the text's end";
}

// With a next-unit image every new unit starts from it and the EE file takes it; the
// first unit still starts from the EE file.
TEST(UnitChange, NextUnitsStartFromTheirOwnImage)
{
    PortsDirectory files;
    SimOptions options;
    options.eeFile = EeFileWithSerial(files, "unit.ee", "SN-000100");
    options.nextEeFile = EeFileWithSerial(files, "next.ee", "SN-000200");
    SimulatedUnit unit(options);
    Simulator& sim = unit.Sim();
    TestLine line(unit.Ports().File("COM7"));
    line.Send("SN?\r\n");
    EXPECT_EQ(line.ReadLine(), "SN-000100");

    for (int i = 0; i < 2; ++i) {
        line.Send("!!WRITE 208, 90, 1;ERR?\r\n");
        ASSERT_EQ(line.ReadLine(), "0,\"No error\"");
        sim.Disconnect();
        sim.ConnectNewUnit();
        line.Send("SN?\r\n");
        EXPECT_EQ(line.ReadLine(), "SN-000200");
        EeImage saved;
        std::string error;
        ASSERT_EQ(LoadEeFile(options.eeFile, saved, &error), EeLoad::Loaded) << error;
        EXPECT_EQ(saved.banks[1][208], 'S');
    }
}

TEST(UnitChange, AMissingNextImageStopsTheStart)
{
    PortsDirectory files;
    SimOptions options;
    options.nextEeFile = files.File("absent.ee");
    Simulator sim(options);
    std::string error;
    EXPECT_FALSE(sim.Start(&error));
    EXPECT_NE(error.find(options.nextEeFile), std::string::npos) << error;
}

} // namespace
} // namespace k410sim::testing
