#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "instrument/ee_reply.h"
#include "instrument/tec_instrument.h"
#include "tests/support/connected_link.h"
#include "tests/support/read_requests.h"
#include "tests/support/scripted_link.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/virtual_platform.h"

namespace molvex {
namespace {

using k410sim::SimOptions;
using testing::ReadRequests;
using testing::ScopedPlatform;
using testing::SimulatedUnit;
using testing::VirtualPlatform;

using EeTest = testing::ConnectedLinkTest;

TEST_F(EeTest, BlockReadsInChunksOf32)
{
    std::vector<std::uint8_t> bank0(404), bank1(368);
    for (std::size_t i = 0; i < bank0.size(); ++i) {
        bank0[i] = static_cast<std::uint8_t>(i * 7 + 3);
    }
    for (std::size_t i = 0; i < bank1.size(); ++i) {
        bank1[i] = static_cast<std::uint8_t>(255 - i);
    }
    unit.Sim().SetBank(0, bank0);
    unit.Sim().SetBank(1, bank1);

    std::vector<std::uint8_t> got0(404), got1(368);
    ASSERT_TRUE(link.ReadEeBlock(got0.data(), 404, 0, 0));
    ASSERT_TRUE(link.ReadEeBlock(got1.data(), 368, 0, 7)); // any non-zero bank is bank 1
    EXPECT_EQ(got0, bank0);
    EXPECT_EQ(got1, bank1);

    const auto requests = ReadRequests(unit.Sim().Transcript());
    ASSERT_EQ(requests.size(), 25U);
    EXPECT_EQ(requests[0], "!!READ 0, 32, 0");
    EXPECT_EQ(requests[11], "!!READ 352, 32, 0");
    EXPECT_EQ(requests[12], "!!READ 384, 20, 0");
    EXPECT_EQ(requests[13], "!!READ 0, 32, 1");
    EXPECT_EQ(requests[24], "!!READ 352, 16, 1");
}

TEST_F(EeTest, CountOfZeroOrLess)
{
    // For the block calls and WriteEeBytes, nothing to transfer is a success without a command,
    // and the null second pointer does no harm. ReadEeBytes differs and sends its request even for
    // 0 cells.
    std::uint8_t buffer[4] = {1, 2, 3, 4};
    EXPECT_TRUE(link.ReadEeBlock(buffer, 0, 0, 0));
    EXPECT_TRUE(link.ReadEeBlock(buffer, -3, 0, 0));
    EXPECT_TRUE(link.WriteEeBlock(buffer, nullptr, 0, 0, 0));
    EXPECT_TRUE(link.WriteEeBytes(0, 0, buffer, -1));
    EXPECT_EQ(unit.Sim().Transcript(), "");

    // A single read still asks, and an empty reply is the right length for nothing.
    EXPECT_TRUE(link.ReadEeBytes(5, 1, buffer, 0));
    EXPECT_EQ(SentEndingWith("\r"), "!!READ 5, 0, 1\r");
    EXPECT_EQ(buffer[0], 1);
}

TEST_F(EeTest, SingleWritesSendUnsignedValuesAndStopAfterZero)
{
    const std::uint8_t values[] = {200, 255, 0, 9};
    EXPECT_TRUE(link.WriteEeBytes(10, 1, values, 4));
    EXPECT_EQ(SentEndingWith("!!WRITE 12, 0, 1\r"), "!!WRITE 10, 200, 1\r!!WRITE 11, 255, 1\r!!WRITE 12, 0, 1\r");
    // The simulator records what it read before it carries the commands out, one after
    // another: once it has answered a read sent after the writes, they are done.
    std::uint8_t back[2] = {};
    ASSERT_TRUE(link.ReadEeBytes(10, 1, back, 2));
    EXPECT_EQ(back[0], 200);
    EXPECT_EQ(back[1], 255);
    EXPECT_EQ(unit.Sim().Cell(1, 10), 200);
    EXPECT_EQ(unit.Sim().Cell(1, 11), 255);
}

TEST_F(EeTest, IdentityWriters)
{
    EXPECT_TRUE(link.WriteModel("K410"));
    EXPECT_EQ(SentEndingWith("!!WRITE 228, 0, 1\r"),
              "!!WRITE 224, 75, 1\r!!WRITE 225, 52, 1\r!!WRITE 226, 49, 1\r!!WRITE 227, 48, 1\r!!WRITE 228, 0, 1\r");

    unit.Sim().ClearTranscript();
    EXPECT_TRUE(link.WriteSerialNumber("ABCDEFGHIJKLMNOPQRST"));
    const std::string sent = SentEndingWith("!!WRITE 223, 80, 1\r");
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '\r'), 16);
    EXPECT_TRUE(sent.starts_with("!!WRITE 208, 65, 1\r"));
    EXPECT_EQ(sent.find(", 0, 1\r"), std::string::npos); // no terminator
    EXPECT_EQ(unit.Sim().Cell(1, 224), 'K');             // the model field is untouched
}

TEST(EeReadTest, WrongLengthReplyFailsAndKeepsEarlierChunks)
{
    for (const int delta : {-1, +1}) {
        SCOPED_TRACE(delta);
        VirtualPlatform clock;
        ScopedPlatform scoped(clock);
        SimOptions options;
        options.wrongLengthReadIndex = 2; // the third read request
        options.wrongLengthDelta = delta;
        SimulatedUnit unit(options);
        unit.Sim().SetBank(0, std::vector<std::uint8_t>(404, 0x11));
        CTecInstrument link;
        ASSERT_TRUE(link.Connect(unit.Port(), 38400));

        std::vector<std::uint8_t> got(404, 0xAA);
        EXPECT_FALSE(link.ReadEeBlock(got.data(), 404, 0, 0));
        EXPECT_EQ(ReadRequests(unit.Sim().Transcript()).size(), 3U); // no retry
        EXPECT_TRUE(std::all_of(got.begin(), got.begin() + 64, [](auto b) { return b == 0x11; }));
        EXPECT_TRUE(std::all_of(got.begin() + 64, got.end(), [](auto b) { return b == 0xAA; }));
    }
}

// A unit whose every EE reply is scripted.
using ScriptedEeTest = testing::ScriptedLinkTest;

TEST_F(ScriptedEeTest, LowerCaseReplyDecodesLikeUpperCase)
{
    testing::ScriptedPeer peer([](const std::string& text) -> std::optional<std::string> {
        if (text == "!!READ 0, 3, 0") {
            return "ff0aB3";
        }
        return std::nullopt;
    });
    ASSERT_TRUE(Open(peer));
    std::uint8_t got[3] = {};
    ASSERT_TRUE(link.ReadEeBytes(0, 0, got, 3));
    EXPECT_EQ(got[0], 0xFF);
    EXPECT_EQ(got[1], 0x0A);
    EXPECT_EQ(got[2], 0xB3);
}

TEST(EeReplyTest, OnlyTwoHexDigitsPerCellCount)
{
    struct Case {
        const char* reply;
        std::size_t cells;
        bool ok;
        std::vector<std::uint8_t> expected;
    };
    const Case cases[] = {
        {"00ff7Aa0", 4, true, {0x00, 0xFF, 0x7A, 0xA0}},
        {"", 0, true, {}},
        {"0", 1, false, {}},   // too short
        {"000", 1, false, {}}, // too long
        {"ZZ", 1, false, {}},  // right length, not hexadecimal
        {"-1", 1, false, {}},  // a sign the base-16 conversion would take
        {" 7", 1, false, {}},  // a blank it would skip
        {"5z", 1, false, {}},  // a digit followed by a non-digit
        {"0x", 1, false, {}},
        {"12\r4", 2, false, {}},
        {"1G", 1, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.reply + '"');
        std::vector<std::uint8_t> cells(c.cells, 0xAA);
        EXPECT_EQ(DecodeEeReply(c.reply, cells), c.ok);
        EXPECT_EQ(cells, c.ok ? c.expected : std::vector<std::uint8_t>(c.cells, 0xAA)); // untouched on failure
    }
    const std::string withNul("0\0", 2);
    std::uint8_t cell = 0xAA;
    EXPECT_FALSE(DecodeEeReply(withNul, {&cell, 1}));
}

TEST_F(ScriptedEeTest, NonHexadecimalReplyOfTheRightLengthFailsTheRead)
{
    testing::ScriptedPeer peer([](const std::string& text) -> std::optional<std::string> {
        if (text == "!!READ 0, 32, 0") {
            return std::string(64, '0');
        }
        if (text == "!!READ 32, 32, 0") {
            return std::string(64, 'Z');
        }
        if (text == "!!READ 0, 1, 1") {
            return "-1";
        }
        return std::nullopt;
    });
    ASSERT_TRUE(Open(peer));
    std::vector<std::uint8_t> got(404, 0xAA);
    EXPECT_FALSE(link.ReadEeBlock(got.data(), 404, 0, 0));
    EXPECT_TRUE(std::all_of(got.begin(), got.begin() + 32, [](auto b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(got.begin() + 32, got.end(), [](auto b) { return b == 0xAA; }));
    std::uint8_t one = 0xAA;
    EXPECT_FALSE(link.ReadEeBytes(0, 1, &one, 1));
    EXPECT_EQ(one, 0xAA);
}

// The error query's answer decides whether a write was stored: only an error number of
// 0 is; another number, or an answer with none, stops the block at that cell.
TEST_F(ScriptedEeTest, WriteStopsAtAnAnswerThatIsNotNoError)
{
    struct Case {
        const char* answer;
        bool stored;
    };
    const Case cases[] = {
        {"0,\"No error\"", true},
        {"+0,\"No error\"", true},
        {"0", true},
        {" 0 ,\"No error\"", true},
        {"-222,\"Data out of range\"", false},
        {"1,\"Busy\"", false},
        {"OK", false},
        {"00FF", false},
        {"0.5", false},
        {",\"No error\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        std::atomic<int> writes{0}; // counted on the peer's thread
        testing::ScriptedPeer peer([&](const std::string& text) -> std::optional<std::string> {
            if (text.starts_with("!!WRITE")) {
                ++writes;
                return std::string(c.answer);
            }
            return std::nullopt;
        });
        ASSERT_TRUE(Open(peer));
        const std::uint8_t source[3] = {1, 2, 3};
        std::uint8_t shadow[3] = {9, 9, 9};
        EXPECT_EQ(link.WriteEeBlock(source, shadow, 3, 208, 1), c.stored);
        EXPECT_EQ(writes.load(), c.stored ? 3 : 1);
        EXPECT_EQ(shadow[0], c.stored ? 1 : 9);
        EXPECT_EQ(link.EeProblem(),
                  c.stored ? std::string() : "bank 1 address 208: the unit answered " + std::string(c.answer));
        link.Disconnect();
    }
}

TEST_F(EeTest, IdentityAccessorsReadOnceThenAnswerFromCache)
{
    link.m_calDate.clear();
    link.m_serialNumber.clear();
    std::vector<std::uint8_t> bank1 = unit.Sim().Bank(1);
    std::fill(bank1.begin() + 240, bank1.begin() + 250, static_cast<std::uint8_t>('7')); // no zero in the field
    const std::string serial16 = "ABCDEFGHIJKLMNOP";
    std::copy(serial16.begin(), serial16.end(), bank1.begin() + 208);
    unit.Sim().SetBank(1, bank1);

    EXPECT_EQ(link.GetCalDate(), "7777777777");
    EXPECT_EQ(SentEndingWith("\r"), "!!READ 240, 10, 1\r");
    EXPECT_EQ(link.GetCalDate(), "7777777777");
    EXPECT_EQ(link.GetSerialNumber(), serial16);
    EXPECT_EQ(link.GetSerialNumber(), serial16);
    EXPECT_EQ(SentEndingWith("!!READ 208, 16, 1\r"), "!!READ 240, 10, 1\r!!READ 208, 16, 1\r");
    EXPECT_EQ(link.m_bank1Scratch[240], '7');
}

TEST_F(EeTest, FailedAccessorReadIsTriedAgain)
{
    link.m_model.clear();
    // A silent unit gives no reply, so the model stays empty and the second call asks again. A
    // failure is not remembered as an answer.
    auto options = unit.Sim().Options();
    options.silent = true;
    unit.Sim().SetOptions(options);
    EXPECT_EQ(link.GetModel(), "");
    EXPECT_EQ(link.GetModel(), "");
    EXPECT_EQ(ReadRequests(SentEndingWith("!!READ 224, 16, 1\r!!READ 224, 16, 1\r")).size(), 2U);
}

TEST_F(EeTest, VersionAndBuildComeFromQueries)
{
    link.m_version.clear();
    EXPECT_EQ(link.GetVersion(), "v1.07");
    EXPECT_EQ(link.GetVersion(), "v1.07");
    // One query for two calls, so the second answer came from the cache. This query ends in a line
    // feed, unlike the EE commands, which end in a carriage return.
    EXPECT_EQ(SentEndingWith("VER?\n"), "VER?\n");
}

} // namespace
} // namespace molvex
