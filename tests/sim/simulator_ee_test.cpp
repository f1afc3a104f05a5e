// EE banks over the line and in their file.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "instrument/ee_layout.h"
#include "sim/k410_simulator.h"
#include "tests/support/sim_fixture.h"
#include "tests/sim/test_line.h"

namespace k410sim::testing {
namespace {

using molvex::testing::PortsDirectory;
using molvex::testing::SimulatedUnit;
namespace fs = std::filesystem;

// Checks the unit's two EE banks from both sides: over the line with !!READ and !!WRITE, and in
// the file that keeps them between runs. The helpers turn hex replies into bytes and build the
// write texts, so tests can compare whole banks with what the simulator holds. A write sends no
// answer by itself; where a test needs it finished, ERR? goes along in the same text and its reply
// is awaited. The file is bank 0's 404 cells followed by bank 1's 368, 772 bytes in all, so cell n
// of bank 1 lies at 404 + n.
constexpr std::size_t kFileSize = 772;

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers check
// the size.
std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Reads `count` cells the way the tool downloads a bank: 32 at a time.
std::vector<std::uint8_t> ReadBank(TestLine& line, int bank, int count)
{
    std::vector<std::uint8_t> cells;
    for (int address = 0; address < count; address += 32) {
        const int chunk = std::min(32, count - address);
        line.Send("!!READ " + std::to_string(address) + ", " + std::to_string(chunk) + ", " + std::to_string(bank) +
                  "\r");
        const auto reply = line.ReadLine();
        if (!reply || reply->size() != static_cast<std::size_t>(chunk) * 2) {
            ADD_FAILURE() << "bad reply at " << address << ": " << reply.value_or("<nothing>");
            return cells;
        }
        for (int i = 0; i < chunk; ++i) {
            cells.push_back(
                static_cast<std::uint8_t>(std::stoul(reply->substr(static_cast<std::size_t>(i) * 2, 2), nullptr, 16)));
        }
    }
    return cells;
}

// Gives no reply, so a caller must not wait for one after it.
std::string Write(int address, int value, int bank)
{
    return "!!WRITE " + std::to_string(address) + ", " + std::to_string(value) + ", " + std::to_string(bank) + "\r";
}

// The caller has to read the ERR? answer, or it will be taken for the reply to the next query.
std::string WriteAndAsk(int address, int value, int bank)
{
    return "!!WRITE " + std::to_string(address) + ", " + std::to_string(value) + ", " + std::to_string(bank) +
           ";ERR?\r";
}

TEST(Ee, WholeBanksReadInChunksMatchTheUnitsBanks)
{
    SimulatedUnit unit;
    TestLine line(unit.Ports().File("COM7"));
    EXPECT_EQ(ReadBank(line, 0, 404), unit.Sim().Bank(0));
    EXPECT_EQ(ReadBank(line, 1, 368), unit.Sim().Bank(1));
}

TEST(Ee, WritesLandInTheirBankAndCell)
{
    SimulatedUnit unit;
    TestLine line(unit.Ports().File("COM7"));
    // Copies taken before the writes and patched by hand below, so a change to any other cell
    // shows up as well.
    auto bank0 = unit.Sim().Bank(0);
    auto bank1 = unit.Sim().Bank(1);

    line.Send(Write(0, 200, 0));
    line.Send(Write(403, 255, 0));
    // Texts are handled in order, so this answer also covers the two unacknowledged writes before
    // it.
    line.Send(WriteAndAsk(8, 172, 1));
    ASSERT_EQ(line.ReadLine(), "0,\"No error\"");
    line.Send(WriteAndAsk(9, 13, 1));
    ASSERT_EQ(line.ReadLine(), "0,\"No error\"");
    line.Send(WriteAndAsk(367, 0, 1));
    ASSERT_EQ(line.ReadLine(), "0,\"No error\"");
    bank0[0] = 200;
    bank0[403] = 255;
    bank1[8] = 172;
    bank1[9] = 13;
    bank1[367] = 0;

    EXPECT_EQ(unit.Sim().Bank(0), bank0);
    EXPECT_EQ(unit.Sim().Bank(1), bank1);
    EXPECT_EQ(unit.Sim().EeWriteCount(), 5);
    // Replies pad to two digits: 172 and 13 come back as AC0D, and 200 as C8.
    line.Send("!!READ 8, 2, 1\r!!READ 0, 1, 0\r");
    EXPECT_EQ(line.ReadLine(), "AC0D");
    EXPECT_EQ(line.ReadLine(), "C8");
}

TEST(Ee, DefaultContentIsAUsedUnit)
{
    // Never started: the default content is there from construction.
    Simulator sim;
    const auto bank0 = sim.Bank(0);
    const auto bank1 = sim.Bank(1);
    ASSERT_EQ(bank0.size(), 404U);
    ASSERT_EQ(bank1.size(), 368U);
    namespace ee = molvex::ee;
    EXPECT_EQ(ee::GetText(bank1, ee::kSerialNumber), "SN-000001");
    EXPECT_EQ(ee::GetText(bank1, ee::kModel), "K410");
    EXPECT_EQ(ee::GetText(bank1, ee::kCalDate), "01-Jan-20");

    // The factory procedure has something to change in every one of its cells.
    std::vector<std::uint8_t> factory0 = bank0;
    std::vector<std::uint8_t> factory1 = bank1;
    // The cells hold 2.5 by default, 00 00 20 40, against 00 00 60 40 for 3.5. Only one of the
    // four bytes differs, so the whole bank is compared and not each cell.
    ee::PutFloat(factory0, 20, 3.5F);
    const std::pair<int, int> bytes[] = {{5, 0}, {6, 0}, {7, 3}, {250, 0}, {251, 6}};
    for (const auto& [address, value] : bytes) {
        EXPECT_NE(bank1[static_cast<std::size_t>(address)], value) << "cell " << address;
    }
    EXPECT_NE(bank0, factory0);
    ee::PutU16(factory1, 8, 3500);
    EXPECT_NE(bank1, factory1);
    for (const int address : {72, 76, 84, 88}) {
        // A new copy per address, so one float that differs cannot hide another that is already
        // zero.
        std::vector<std::uint8_t> zeroed = bank1;
        ee::PutFloat(zeroed, address, 0.0F);
        EXPECT_NE(bank1, zeroed) << "cell " << address;
    }
}

class EeFileTest : public ::testing::Test {
protected:
    PortsDirectory dir_;
    // Built from dir_, which therefore has to be declared before it.
    std::string file_ = dir_.File("unit.ee");

    SimOptions WithFile() const
    {
        SimOptions o;
        o.eeFile = file_;
        return o;
    }
};

TEST_F(EeFileTest, MissingFileIsCreatedWithTheDefaultContent)
{
    Simulator sim(WithFile());
    ASSERT_TRUE(sim.Start());
    const auto bytes = ReadFile(file_);
    ASSERT_EQ(bytes.size(), kFileSize);
    auto expected = sim.Bank(0);
    const auto bank1 = sim.Bank(1);
    expected.insert(expected.end(), bank1.begin(), bank1.end());
    EXPECT_EQ(bytes, expected);
    // The serial number starts at cell 208 of bank 1 and is nine characters long, so it spans 612
    // to 620 in the file.
    EXPECT_EQ(std::string(bytes.begin() + 404 + 208, bytes.begin() + 404 + 217), "SN-000001");
}

TEST_F(EeFileTest, WritesSurviveARestart)
{
    {
        Simulator sim(WithFile());
        ASSERT_TRUE(sim.Start());
        TestLine line(sim.DevicePath());
        line.Send(WriteAndAsk(208, 'Q', 1));
        ASSERT_TRUE(line.ReadLine());
        line.Send(WriteAndAsk(20, 0x60, 0));
        ASSERT_TRUE(line.ReadLine());
        // A cell set directly must reach the file too, not only one written over the line.
        sim.SetCell(0, 21, 0x11);
        // Saved with every write, before any stop.
        const auto bytes = ReadFile(file_);
        ASSERT_EQ(bytes.size(), kFileSize);
        EXPECT_EQ(bytes[404 + 208], 'Q');
        EXPECT_EQ(bytes[20], 0x60);
        EXPECT_EQ(bytes[21], 0x11);
    }
    // The first simulator is gone by now, so what this one answers can only come from the file.
    Simulator again(WithFile());
    ASSERT_TRUE(again.Start());
    TestLine line(again.DevicePath());
    line.Send("SN?\n!!READ 20, 2, 0\r");
    EXPECT_EQ(line.ReadLine(), "QN-000001");
    EXPECT_EQ(line.ReadLine(), "6011");
}

TEST_F(EeFileTest, FileOfAnotherSizeIsRefusedAndLeftAlone)
{
    for (const std::size_t size : {std::size_t{0}, kFileSize - 1, kFileSize + 1}) {
        SCOPED_TRACE(size);
        // Parentheses matter: braces would make a vector of two elements instead of `size` copies.
        const std::vector<std::uint8_t> content(size, 0x5A);
        WriteFile(file_, content);
        Simulator sim(WithFile());
        std::string error;
        EXPECT_FALSE(sim.Start(&error));
        EXPECT_NE(error.find(file_), std::string::npos) << error;
        // Stopping after a refused start must not save the banks over the file either, hence the
        // comparison after it.
        sim.Stop();
        EXPECT_EQ(ReadFile(file_), content);
    }
}

TEST_F(EeFileTest, ReadersNeverFindTheFileHalfWritten)
{
    Simulator sim(WithFile());
    ASSERT_TRUE(sim.Start());
    TestLine line(sim.DevicePath());

    std::atomic<bool> done{false};
    std::atomic<int> looks{0};
    std::atomic<int> badLooks{0};
    std::thread reader([&] {
        while (!done.load()) {
            // A missing file reads as empty and counts as bad too, so a save may not remove the
            // old file before the new one is in place.
            if (ReadFile(file_).size() != kFileSize) {
                ++badLooks;
            }
            ++looks;
        }
    });
    for (int i = 0; i < 150; ++i) {
        line.Send(WriteAndAsk(i, i, 1));
        if (!line.ReadLine()) {
            // Not an ASSERT: returning here would destroy the running thread object unjoined,
            // which ends the program.
            ADD_FAILURE() << "write " << i << " not answered";
            break;
        }
    }
    done.store(true);
    reader.join();

    // Without at least one look, a count of zero bad ones would prove nothing.
    EXPECT_GT(looks.load(), 0);
    EXPECT_EQ(badLooks.load(), 0);
    const auto bytes = ReadFile(file_);
    ASSERT_EQ(bytes.size(), kFileSize);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 404, bytes.end()), sim.Bank(1));
    // No temporary files left beside it.
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
        EXPECT_EQ(entry.path().filename(), "unit.ee");
    }
}

TEST(EeInMemory, BanksOutliveARestartOfTheSameSimulator)
{
    Simulator sim;
    ASSERT_TRUE(sim.Start());
    {
        // The inner block closes this line before the stop; after the restart the device path is
        // asked for again.
        TestLine line(sim.DevicePath());
        line.Send(WriteAndAsk(100, 42, 0));
        ASSERT_TRUE(line.ReadLine());
    }
    sim.Stop();
    ASSERT_TRUE(sim.Start());
    TestLine line(sim.DevicePath());
    line.Send("!!READ 100, 1, 0\r");
    EXPECT_EQ(line.ReadLine(), "2A");
    // A start is a power-on: the write count starts afresh.
    EXPECT_EQ(sim.EeWriteCount(), 0);
}

// `index` counts reads from 0, and `delta` is in characters of the reply, not in cells, so an odd
// delta leaves half a cell.
struct WrongLengthCase {
    int index;
    int delta;
};

TEST(WrongLengthRead, OnlyTheChosenReadIsOffByTheDelta)
{
    const WrongLengthCase cases[] = {{0, 1}, {1, -1}, {2, 3}, {1, -2}};
    for (const auto& c : cases) {
        SCOPED_TRACE("index " + std::to_string(c.index) + " delta " + std::to_string(c.delta));
        SimOptions options;
        options.wrongLengthReadIndex = c.index;
        options.wrongLengthDelta = c.delta;
        // A new unit per row, so the count of reads starts from zero.
        SimulatedUnit unit(options);
        TestLine line(unit.Ports().File("COM7"));
        for (int read = 0; read < 4; ++read) {
            line.Send("!!READ 0, 32, 0\r");
            const auto reply = line.ReadLine();
            ASSERT_TRUE(reply);
            // 32 cells make 64 characters. For index 1 and delta -1 the four replies are 64, 63,
            // 64 and 64 long.
            const int expected = 64 + (read == c.index ? c.delta : 0);
            EXPECT_EQ(reply->size(), static_cast<std::size_t>(expected)) << "read " << read;
        }
    }
}

} // namespace
} // namespace k410sim::testing
