#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cmath>
#include <map>

#include "instrument/tec_instrument.h"
#include "tests/support/scripted_link.h"

namespace molvex {
namespace {

using testing::ScriptedPeer;

// A unit whose identity replies come from a list, one per "*IDN?", the last repeating.
struct IdentityScript {
    std::vector<std::string> identities;
    std::map<std::string, std::string> answers = {
        {"SN?", "SN-42"},          {"MODEL?", "K410"},         {"VER?", "v1.07"},    {"BUILD?", "b1234"},
        {"CALDATE?", "05-Mar-24"}, {":TEC:ITE?", "0.125"},     {":TEC:R?", "10.00"}, {":TEC:T?", "25.0"},
        {":TEC:V?", "-1.50E+01"},  {"TERMINAL OFF;ERR?", "0"},
    };
    std::atomic<std::size_t> idnCount{0}; // counted on the peer's thread

    // Receives a command without its line end, which is why the keys in answers carry none.
    // Returning nullopt stands for silence, and the link then has to wait out its timeout.
    std::optional<std::string> operator()(const std::string& text)
    {
        if (text == "*IDN?") {
            if (identities.empty()) {
                return std::nullopt;
            }
            // With three identities the asks take indices 0, 1, 2, 2 and so on. The empty list has
            // to be turned away first, since size() - 1 would wrap round to a huge index. The
            // counter goes on rising past the clamp, so tests can read how often the question
            // came.
            const auto i = std::min(idnCount++, identities.size() - 1);
            return identities[i];
        }
        const auto it = answers.find(text);
        return it == answers.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
};

using LinkTest = testing::ScriptedLinkTest;

TEST_F(LinkTest, RecognisedAtThirdTryFollowsExactSequence)
{
    IdentityScript script{{"molvex instruments", "?", "Molvex Instruments,K410"}};
    ScriptedPeer peer(std::ref(script));
    ASSERT_TRUE(Attach(peer));

    ASSERT_TRUE(link.Connect(kPort, 38400));
    EXPECT_EQ(peer.TranscriptEndingWith(":TEC:V?\r\n"), "\r\nTERMINAL OFF;ERR?\r\n*IDN?\r\n*IDN?\r\n*IDN?\r\n"
                                                        "SN?\nMODEL?\nVER?\nBUILD?\nCALDATE?\n"
                                                        ":TEC:ITE?\r\n:TEC:R?\r\n:TEC:T?\r\n:TEC:V?\r\n");
    EXPECT_EQ(link.m_serialNumber, "SN-42");
    EXPECT_EQ(link.m_model, "K410");
    EXPECT_EQ(link.m_version, "v1.07");
    EXPECT_EQ(link.m_build, "b1234");
    EXPECT_EQ(link.m_calDate, "05-Mar-24");
    // Kinds: 3 ITE, 2 R, 1 T, 4 V.
    EXPECT_EQ(link.GetDecimals(3), 3);
    EXPECT_EQ(link.GetDecimals(2), 2);
    EXPECT_EQ(link.GetDecimals(1), 1);
    EXPECT_EQ(link.GetDecimals(4), 2);
    EXPECT_FALSE(link.m_isPendrix);
    EXPECT_TRUE(link.IsOpen());
}

TEST_F(LinkTest, IdentityPrefixes)
{
    struct Case {
        const char* identity;
        bool recognised;
        bool secondBrand;
    };
    const Case cases[] = {
        {"Molvex", true, false},
        {"Molvex Instruments,K410", true, false},
        {"Pendrix Instruments", true, true},
        {"Pendrix", true, true},
        {"molvex Instruments", false, false},
        {"MOLVEX", false, false},
        {"Molve", false, false},
        {"Pendri", false, false},
        {" Molvex", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identity);
        IdentityScript script{{c.identity}};
        ScriptedPeer peer(std::ref(script));
        ASSERT_TRUE(Attach(peer));
        CTecInstrument unit;
        unit.m_isPendrix = true; // an earlier identification's verdict
        EXPECT_EQ(unit.Connect(kPort, 38400), c.recognised);
        EXPECT_EQ(unit.m_isPendrix, c.recognised ? c.secondBrand : true);
        if (!c.recognised) {
            EXPECT_EQ(script.idnCount, 6U);
            EXPECT_TRUE(unit.m_serialNumber.empty());
            EXPECT_EQ(unit.GetDecimals(3), 1);
            EXPECT_TRUE(unit.IsOpen());
        }
    }
}

TEST_F(LinkTest, IdentityOnlyUnitIsIdentifiedWithEmptyTexts)
{
    IdentityScript script{{"Molvex"}};
    script.answers.clear();
    ScriptedPeer peer(std::ref(script));
    ASSERT_TRUE(Attach(peer));
    ASSERT_TRUE(link.Connect(kPort, 38400));
    EXPECT_TRUE(link.m_serialNumber.empty());
    EXPECT_EQ(link.GetDecimals(3), 0);
    EXPECT_EQ(link.GetDecimals(4), 0);
}

TEST_F(LinkTest, SilentUnitTakesSevenQueriesAndLeavesPortOpen)
{
    IdentityScript script{{}};
    script.answers.clear();
    ScriptedPeer peer(std::ref(script));
    ASSERT_TRUE(Attach(peer));

    const auto start = clock.TickCount();
    EXPECT_FALSE(link.Connect(kPort, 38400));
    const auto elapsed = clock.TickCount() - start;
    EXPECT_GT(elapsed, 7U * 1500U);
    EXPECT_LT(elapsed, 7U * 1500U + 100U);
    EXPECT_TRUE(link.IsOpen());
    std::string expected = "\r\nTERMINAL OFF;ERR?\r\n";
    for (int i = 0; i < 6; ++i) {
        expected += "*IDN?\r\n";
    }
    EXPECT_EQ(peer.TranscriptEndingWith(expected), expected);

    // The next connection first releases the line at the old rate.
    link.Disconnect();
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(peer.TranscriptEndingWith("LOCAL\r\n"), expected + "LOCAL\r\n");
}

TEST_F(LinkTest, DisconnectResetsStateButKeepsBrand)
{
    IdentityScript script{{"Pendrix Instruments"}};
    ScriptedPeer peer(std::ref(script));
    ASSERT_TRUE(Attach(peer));
    ASSERT_TRUE(link.Connect(kPort, 38400));
    link.m_bank0Image[0] = 0x12;
    EXPECT_FALSE(link.SetMode(0, 1500)); // no mode: nothing sent
    ASSERT_TRUE(link.SetMode(2, 1500));
    ASSERT_TRUE(link.SetChannel(3));

    link.Disconnect();
    EXPECT_FALSE(link.IsOpen());
    EXPECT_TRUE(peer.TranscriptEndingWith("LOCAL\r\n").ends_with(":TEC:V?\r\n:TEC:MODE:R\r\nLOCAL\r\n"));
    EXPECT_TRUE(link.m_isPendrix);
    EXPECT_TRUE(link.m_serialNumber.empty() && link.m_model.empty() && link.m_version.empty() && link.m_build.empty() &&
                link.m_calDate.empty());
    EXPECT_EQ(link.GetDecimals(1) + link.GetDecimals(2) + link.GetDecimals(3) + link.GetDecimals(4), 4);
    EXPECT_EQ(link.GetMode(), 0);
    EXPECT_EQ(link.GetRequestedMode(), 0);
    EXPECT_EQ(link.GetChannel(), -1);
    EXPECT_EQ(link.m_bank0Image[0], 0x12); // images are left alone

    // On a closed port it sends nothing and does no harm.
    const auto before = peer.Transcript();
    link.Disconnect();
    EXPECT_EQ(peer.Transcript(), before);
    EXPECT_TRUE(link.m_isPendrix);
}

TEST_F(LinkTest, LineEndRuleAndEmptyQuery)
{
    IdentityScript script{{"Molvex"}};
    script.answers = {{"VER?", "v1.07"}, {"X", "x"}};
    ScriptedPeer peer(std::ref(script));
    ASSERT_TRUE(Open(peer));

    EXPECT_EQ(link.Query("VER?", 1500), "v1.07");
    EXPECT_EQ(link.Query("X\r", 1500), "x");
    EXPECT_TRUE(link.Command("Y\n", 1500));
    EXPECT_TRUE(link.Command("Z", 1500));
    const auto start = clock.TickCount();
    EXPECT_EQ(link.Query("", 300), "");
    EXPECT_GT(clock.TickCount() - start, 300U); // nothing sent, the line still waited for
    EXPECT_EQ(peer.TranscriptEndingWith("Z\n"), "VER?\nX\rY\nZ\n");
}

TEST_F(LinkTest, ClosedPortExchanges)
{
    const auto start = clock.TickCount();
    EXPECT_EQ(link.Query("VER?", 1500), "");
    EXPECT_EQ(clock.TickCount(), start); // at once
    EXPECT_FALSE(link.Command("LOCAL\r\n", 1500));
    EXPECT_TRUE(link.Command("", 1500));
    EXPECT_FALSE(link.Connect(kPort, 38400)); // no such port
}

// Counts the digits from the first point up to the next non-digit, so "1.2.3" gives 1 and "a.b"
// gives 0.
TEST(CountDecimalsTest, Examples)
{
    const std::pair<const char*, int> cases[] = {
        {"25.125", 3}, {"25", 0}, {"25.", 0}, {"-1.50E+01", 2}, {"1.2.3", 1}, {"", 0}, {".5", 1}, {"a.b", 0},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(CTecInstrument::CountDecimals(text), expected) << text;
    }
}

// The stored number (the C library's conversion in the C locale) beside whether the
// unit gave a reading at all; the same in a process whose locale writes a decimal comma.
struct ReadingTextCase {
    const char* text;
    double stored;
    std::optional<double> given;
};

TEST(ReadingTextTest, StoredNumberAndWhetherTheUnitGaveIt)
{
    const ReadingTextCase cases[] = {
        {"25.125", 25.125, 25.125},
        {"-1.50E+01", -15.0, -15.0},
        {"+3.5", 3.5, 3.5},
        {" \t 7.25 ", 7.25, 7.25},
        {"\v\f12", 12.0, std::nullopt}, // strtod skips every space; no reading has them
        {"", 0.0, std::nullopt},
        {"--", 0.0, std::nullopt},
        {"25.1abc", 25.1, std::nullopt},
        {"1,5", 1.0, std::nullopt},
        {"0x1A", 26.0, std::nullopt},
        {"1e999", HUGE_VAL, std::nullopt},
        {"-1e999", -HUGE_VAL, std::nullopt},
        {"1e39", 1e39, std::nullopt}, // no 32-bit float holds it
        {"nan", std::nan(""), std::nullopt},
        {"inf", HUGE_VAL, std::nullopt},
        {"+-1", 0.0, std::nullopt},
    };
    const char* saved = std::setlocale(LC_ALL, nullptr);
    const std::string before = saved != nullptr ? saved : "C";
    for (const char* locale : {"C", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_ALL, locale) == nullptr) {
            continue; // not installed here
        }
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(locale) + " '" + c.text + "'");
            const double stored = NumberFromText(c.text);
            if (std::isnan(c.stored)) {
                EXPECT_TRUE(std::isnan(stored));
            } else {
                EXPECT_EQ(stored, c.stored);
            }
            EXPECT_EQ(ReadingFromText(c.text), c.given);
        }
    }
    std::setlocale(LC_ALL, before.c_str());
}

TEST_F(LinkTest, CheckEquipmentAsksUpToSixTimes)
{
    struct Case {
        std::vector<std::string> replies;
        bool ready;
        int asked;
        std::string why; // what a failure says, from the last answer that came
    };
    const Case cases[] = {
        {{"5"}, true, 1, ""},
        {{"0", "", "4", "5,READY"}, true, 4, ""},
        {{"0"}, false, 6, "the unit answered \"equip?\" with \"0\", not \"5...\""},
        {{"3", "4", ""}, false, 6, "the unit answered \"equip?\" with \"4\", not \"5...\""},
        {{"", "", "", "", "", "", "5"}, false, 6, "the unit did not answer \"equip?\""},
    };
    for (const auto& c : cases) {
        std::atomic<int> asked{0};
        ScriptedPeer peer([&](const std::string& text) -> std::optional<std::string> {
            if (text != "equip?") {
                return std::nullopt;
            }
            const auto i = std::min<std::size_t>(static_cast<std::size_t>(asked++), c.replies.size() - 1);
            return c.replies[i].empty() ? std::nullopt : std::optional<std::string>(c.replies[i]);
        });
        CTecInstrument unit;
        ASSERT_TRUE(Open(peer, unit));
        std::string why;
        EXPECT_EQ(unit.CheckEquipment(&why), c.ready);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(why, c.why);
    }
}

} // namespace
} // namespace molvex
