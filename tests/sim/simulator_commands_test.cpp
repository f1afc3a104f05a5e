// The command set as the tool meets it over the line.

#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "sim/k410_simulator.h"
#include "tests/support/sim_fixture.h"
#include "tests/sim/test_line.h"

namespace k410sim::testing {
namespace {

using molvex::testing::SimulatedUnit;

// Sends command texts to a simulated K410 over a serial line and compares the reply lines with
// fixed strings. The fixture owns the unit and a line opened on its COM7 entry; Exchange sends a
// text and reads a given number of lines, and Ask does so for a single line. Within a fixture test
// the unit lives on from row to row, so reading steps, set points and pending errors carry over.
// Derived fixtures hand in options that make the unit misbehave, while the table-driven plain
// tests further down build a new unit for each row.
class CommandTest : public ::testing::Test {
protected:
    // TEST_F needs a fixture it can construct without arguments, hence the default; derived
    // fixtures pass their own options, which must be complete before unit_ is built.
    explicit CommandTest(SimOptions options = {}) : unit_(std::move(options)) {}

    Simulator& Sim() { return unit_.Sim(); }
    TestLine& Line() { return line_; }

    // Reads no further than `replies` lines, so a surplus answer stays on the line and turns up in
    // the next exchange. A missing one is reported and ends the loop, and the shorter vector then
    // fails the caller's comparison too. ADD_FAILURE is used because the ASSERT macros only work
    // in functions returning void.
    std::vector<std::string> Exchange(const std::string& text, int replies)
    {
        line_.Send(text);
        std::vector<std::string> got;
        for (int i = 0; i < replies; ++i) {
            auto reply = line_.ReadLine();
            if (!reply) {
                ADD_FAILURE() << "no reply " << i << " to " << text;
                break;
            }
            got.push_back(*reply);
        }
        return got;
    }

    std::string Ask(const std::string& text)
    {
        const auto got = Exchange(text, 1);
        // front() on an empty vector would be undefined, so a missing reply becomes a marker text
        // that matches no expected answer.
        return got.empty() ? std::string("<nothing>") : got.front();
    }

private:
    SimulatedUnit unit_;
    // Must stay declared after unit_: members are built in this order, and the line opens a port
    // entry the unit provides. Destruction runs the other way, so the line goes first.
    TestLine line_{unit_.Ports().File("COM7")};
};

// In the query table `reply` answers `sent` itself; in the set point and error tables it answers a
// query sent afterwards.
struct QueryCase {
    const char* sent;
    const char* reply;
};

TEST_F(CommandTest, QueriesAnswerOneLineEach)
{
    // The last cell of each bank, with letters in both digits.
    Sim().SetCell(0, 403, 0xAB);
    Sim().SetCell(1, 367, 0x9D);
    const QueryCase cases[] = {
        {"*IDN?\r\n", "Molvex Instruments,K410,SN-000001,v1.07"},
        {"SN?\n", "SN-000001"},
        {"MODEL?\n", "K410"},
        {"CALDATE?\n", "01-Jan-20"},
        {"VER?\n", "v1.07"},
        {"VER?\r\n", "v1.07"},
        {"BUILD?\n", "1234"},
        {"ERR?\r\n", "0,\"No error\""},
        // Each reading has its own number of decimals; each moves a step per query.
        {":TEC:ITE?\r\n", "0.125"},
        {":TEC:R?\r\n", "10.00"},
        {":TEC:R? 2\r\n", "10.01"},
        {":TEC:T?\r\n", "25.0"},
        {":TEC:V?\r\n", "1.2345"},
        {":TEC:SET:T?\r\n", "25.00000"},
        {":TEC:SET:R?\r\n", "10.00000"},
        {":TEC:SET:ITE?\r\n", "0.125"},
        {"equip?\r\n", "5,READY"},
        // EE reads: two upper-case hex characters a cell; "SN-0" is 53 4E 2D 30.
        {"!!READ 208, 4, 1\r", "534E2D30"},
        {"!!READ 208,4,1\r", "534E2D30"},
        {"!!READ  208 ,  4 ,  1\r", "534E2D30"},
        {"!!READ 0, 0, 1\r", ""},
        {"!!READ 224, 5, 1\r", "4B34313000"},
        {"!!READ 20, 4, 0\r", "00002040"}, // 2.5f
        {"!!READ 403, 1, 0\r", "AB"},
        {"!!READ 367, 1, 1\r", "9D"},
        {"!!READ 400, 5, 0\r", "ERR -222"},
        {"!!READ 368, 1, 1\r", "ERR -222"},
        {"!!READ -1, 1, 0\r", "ERR -222"},
        {"!!READ 0, 1, 2\r", "ERR -222"},
        {"!!READ 0, 1\r", "ERR -109"},
        {"!!READ x, 1, 0\r", "ERR -109"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Ask(c.sent), c.reply) << "sent " << c.sent;
    }
}

// Even an unknown command puts nothing on the line; its error is kept until ERR? asks for it.
TEST_F(CommandTest, CommandsThatAreNotQueriesAnswerNothing)
{
    const char* commands[] = {
        "\r\n",
        "TERMINAL OFF\r\n",
        "DAC 99,0\r\n",
        "*RST\r\n",
        "!!REBOOT\r\n",
        "LOCAL\r\n",
        ":TEC:MODE:T\r\n",
        ":TEC:MODE:R\r\n",
        ":TEC:MODE:ITE\r\n",
        ":TEC:T 25.10000\r\n",
        ":TEC:R 12.00000\r\n",
        ":TEC:I 1.250\r\n",
        "!!WRITE 300, 7, 1\r",
        "NO SUCH THING\r\n",
    };
    for (const char* command : commands) {
        // Any answer to the command would come before the answer to the version query.
        EXPECT_EQ(Exchange(std::string(command) + "VER?\r\n", 1), std::vector<std::string>{"v1.07"})
            << "sent " << command;
    }
}

TEST_F(CommandTest, SetPointsReadBackAndReadingsFollowThem)
{
    // None of these four commands answers, so the first line read below belongs to the first
    // query.
    Line().Send(":TEC:MODE:T\r\n:TEC:T 25.10000\r\n:TEC:R 12.34567\r\n:TEC:I 1.250\r\n");
    EXPECT_EQ(Ask(":TEC:SET:T?\r\n"), "25.10000");
    EXPECT_EQ(Ask(":TEC:SET:R?\r\n"), "12.34567");
    EXPECT_EQ(Ask(":TEC:SET:ITE?\r\n"), "1.250");
    // The reading takes the set point 25.10000 but writes it with its own single decimal. Each
    // reading is queried once here, so it is still at the start of its swing and shows the plain
    // value.
    EXPECT_EQ(Ask(":TEC:T?\r\n"), "25.1");
    EXPECT_EQ(Ask(":TEC:ITE?\r\n"), "1.250");
    EXPECT_EQ(Ask(":TEC:MODE?\r\n"), "T");

    Line().Send("*RST\r\n");
    EXPECT_EQ(Ask(":TEC:SET:T?\r\n"), "25.00000");
    EXPECT_EQ(Ask(":TEC:MODE?\r\n"), "NONE");
}

TEST_F(CommandTest, NumbersKeepTheirPointInADecimalCommaLocale)
{
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    // The locale belongs to the whole process, so it also governs the simulator running inside
    // this test. A failed call changes nothing, so the skip has nothing to restore.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    }
    Line().Send(":TEC:MODE:T\r\n:TEC:T 25.10000\r\n");
    const std::string setPoint = Ask(":TEC:SET:T?\r\n");
    const std::string reading = Ask(":TEC:T?\r\n");
    // Both answers are collected before this and compared after it, so a mismatch cannot leave the
    // comma locale to later tests.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(setPoint, "25.10000");
    EXPECT_EQ(reading, "25.1");
}

TEST_F(CommandTest, ReadingsMoveWithEachQueryAndChangeRange)
{
    std::vector<std::string> r;
    std::vector<std::string> v;
    for (int i = 0; i < 8; ++i) {
        r.push_back(Ask(i % 2 == 0 ? ":TEC:R?\r\n" : ":TEC:R? 3\r\n"));
        v.push_back(Ask(":TEC:V?\r\n"));
    }
    // Below 10 the resistance range writes one decimal more.
    EXPECT_EQ(r, (std::vector<std::string>{"10.00", "10.01", "10.02", "10.01", "10.00", "9.990", "9.980", "9.990"}));
    EXPECT_EQ(v, (std::vector<std::string>{"1.2345", "1.2351", "1.2357", "1.2351", "1.2345", "1.2339", "1.2333",
                                           "1.2339"}));
    // A channel that is not a number is refused.
    Line().Send(":TEC:T? x\r\n:TEC:V? 1\r\n");
    EXPECT_EQ(Ask("ERR?\r\n"), "-102,\"Syntax error\"");
}

TEST_F(CommandTest, SetPointsReadBackInTheDecimalsGiven)
{
    // The set point comes back with as many decimals as it was sent with, so 30 stays 30 and
    // -5.250 keeps its last zero, but a leading plus sign is dropped.
    const QueryCase cases[] = {
        {":TEC:T 25.1\r\n", "25.1"},
        {":TEC:T 30\r\n", "30"},
        {":TEC:T -5.250\r\n", "-5.250"},
        {":TEC:T +7.5\r\n", "7.5"},
    };
    for (const auto& c : cases) {
        Line().Send(c.sent);
        EXPECT_EQ(Ask(":TEC:SET:T?\r\n"), c.reply) << "sent " << c.sent;
    }
}

class UnitFaultTest : public CommandTest {
protected:
    UnitFaultTest() : CommandTest(Faults()) {}
    // Static because it runs as an argument to the base constructor, before this object's own part
    // exists.
    static SimOptions Faults()
    {
        SimOptions o;
        o.setPointOffset = 0.5;
        // The count is shared by the different readings: current and voltage use up the two
        // answers, after which temperature and resistance are silent. The set point query sent
        // before them does not count.
        o.silentReadingsAfter = 2;
        return o;
    }
};

TEST_F(UnitFaultTest, SetPointsReportedOffAndReadingsFallSilent)
{
    Line().Send(":TEC:MODE:ITE\r\n:TEC:I 1.250\r\n");
    // Only the report is off, 1.250 + 0.5 = 1.750; the reading in the next check still follows the
    // value that was set.
    EXPECT_EQ(Ask(":TEC:SET:ITE?\r\n"), "1.750");
    EXPECT_EQ(Ask(":TEC:ITE?\r\n"), "1.250");
    EXPECT_EQ(Ask(":TEC:V?\r\n"), "1.2345");
    // Readings from now on go unanswered; everything else is still answered.
    EXPECT_EQ(Exchange(":TEC:T?\r\n:TEC:R?\r\nVER?\r\n", 1), std::vector<std::string>{"v1.07"});
}

TEST_F(CommandTest, CompoundTextsAnswerEachQueryInOrder)
{
    EXPECT_EQ(Exchange("\r\nTERMINAL OFF;ERR?\r\n", 1), std::vector<std::string>{"0,\"No error\""});
    // Semicolons join several commands in one text, and each query in it gets a line of its own.
    EXPECT_EQ(Exchange("*IDN?;VER?;BUILD?\r\n", 3),
              (std::vector<std::string>{"Molvex Instruments,K410,SN-000001,v1.07", "v1.07", "1234"}));
    EXPECT_EQ(Exchange("!!WRITE 5, 0, 1;ERR?\r", 1), std::vector<std::string>{"0,\"No error\""});
    EXPECT_EQ(Sim().Cell(1, 5), 0);
    EXPECT_EQ(Sim().EeWriteCount(), 1);
}

TEST_F(CommandTest, ErrorQueryReportsTheLastFaultOnce)
{
    // Unlike a refused read, a refused write sends no ERR line and is only seen through ERR?. Cell
    // 404 is one past the end of bank 0, 256 does not fit in a byte, and the fourth row leaves out
    // the bank.
    const QueryCase cases[] = {
        {"BOGUS\r\n", "-113,\"Undefined header\""},
        {"!!WRITE 404, 1, 0\r", "-222,\"Data out of range\""},
        {"!!WRITE 0, 256, 0\r", "-222,\"Data out of range\""},
        {"!!WRITE 0, 1\r", "-109,\"Missing parameter\""},
        {":TEC:T abc\r\n", "-102,\"Syntax error\""},
    };
    for (const auto& c : cases) {
        Line().Send(c.sent);
        EXPECT_EQ(Ask("ERR?\r\n"), c.reply) << "sent " << c.sent;
        // Asking clears the error, so the second query must find none; this also gives the next
        // row a clean start.
        EXPECT_EQ(Ask("ERR?\r\n"), "0,\"No error\"") << "after " << c.sent;
    }
    // None of the rejected writes reached EE.
    EXPECT_EQ(Sim().EeWriteCount(), 0);
}

class StrayLinesTest : public CommandTest {
protected:
    StrayLinesTest() : CommandTest(WithStrays()) {}
    static SimOptions WithStrays()
    {
        SimOptions o;
        o.strayLinesAfterTerminalOff = 3;
        return o;
    }
};

TEST_F(StrayLinesTest, EveryTerminalOffLeavesStrayLinesBeforeLaterAnswers)
{
    // The numbering starts at 1 again for each TERMINAL OFF, so one list serves both exchanges
    // below, whether ERR? shares the text or follows in its own.
    const std::vector<std::string> expected{"STRAY 1", "STRAY 2", "STRAY 3", "0,\"No error\""};
    EXPECT_EQ(Exchange("\r\nTERMINAL OFF;ERR?\r\n", 4), expected);
    EXPECT_EQ(Exchange("TERMINAL OFF\r\nERR?\r\n", 4), expected);
    // Nothing beyond them.
    EXPECT_EQ(Exchange("VER?\r\n", 1), std::vector<std::string>{"v1.07"});
}

struct EquipCase {
    int readyAfter;
    std::vector<std::string> answers; // to successive "equip?" after "DAC 99,0"
};

TEST(EquipmentWait, ReadyAfterTheConfiguredNotReadyAnswers)
{
    const std::string busy = "0,BUSY";
    const std::string ready = "5,READY";
    const EquipCase cases[] = {
        {0, {ready, ready}},
        {1, {busy, ready, ready}},
        {3, {busy, busy, busy, ready}},
        {-1, {busy, busy, busy, busy, busy, busy}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("equipReadyAfter " + std::to_string(c.readyAfter));
        SimOptions options;
        options.equipReadyAfter = c.readyAfter;
        SimulatedUnit unit(options);
        TestLine line(unit.Ports().File("COM7"));
        // Twice: the service command starts the count again.
        for (int round = 0; round < 2; ++round) {
            // Sends no answer, so nothing has to be read before the first "equip?". In the row for
            // 1, round one ends at READY and round two must begin with BUSY again.
            line.Send("DAC 99,0\r\n");
            std::vector<std::string> got;
            for (std::size_t i = 0; i < c.answers.size(); ++i) {
                line.Send("equip?\r\n");
                got.push_back(line.ReadLine().value_or("<nothing>"));
            }
            EXPECT_EQ(got, c.answers) << "round " << round;
        }
    }
}

struct IdentityCase {
    const char* name;
    SimOptions options;
    const char* idn;
    const char* version;
    const char* build;
};

SimOptions Identity(bool secondBrand, std::string idn, std::string version, std::string build)
{
    SimOptions o;
    o.secondBrand = secondBrand;
    o.idnText = std::move(idn);
    o.versionText = std::move(version);
    o.buildText = std::move(build);
    return o;
}

TEST(Identity, OptionsShapeTheIdentityTexts)
{
    // In the last row the given text replaces the whole *IDN? answer, while VER? and BUILD? still
    // come from their own options.
    const IdentityCase cases[] = {
        {"second brand", Identity(true, "", "v1.07", "1234"), "Pendrix Instruments,K410,SN-000001,v1.07", "v1.07",
         "1234"},
        {"other firmware", Identity(false, "", "v2.00", "77"), "Molvex Instruments,K410,SN-000001,v2.00", "v2.00",
         "77"},
        {"identity given", Identity(false, "Acme,X1,0,0", "v1.07", "1234"), "Acme,X1,0,0", "v1.07", "1234"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedUnit unit(c.options);
        TestLine line(unit.Ports().File("COM7"));
        line.Send("*IDN?\r\nVER?\n");
        EXPECT_EQ(line.ReadLine().value_or("<nothing>"), c.idn);
        EXPECT_EQ(line.ReadLine().value_or("<nothing>"), c.version);
        line.Send("BUILD?\n");
        EXPECT_EQ(line.ReadLine().value_or("<nothing>"), c.build);
    }
}

TEST(Identity, FollowsTheSerialNumberInEe)
{
    SimulatedUnit unit;
    TestLine line(unit.Ports().File("COM7"));
    const std::string serial = "AB12";
    // Runs one past the last character to write a zero that ends the text. Without it the rest of
    // the old serial number would show, giving AB1200001.
    for (std::size_t i = 0; i <= serial.size(); ++i) {
        const int value = i < serial.size() ? static_cast<unsigned char>(serial[i]) : 0;
        line.Send("!!WRITE " + std::to_string(208 + i) + ", " + std::to_string(value) + ", 1;ERR?\r");
        // The ERR? answer shows that the unit has worked through this write; its wording is not
        // compared.
        ASSERT_TRUE(line.ReadLine());
    }
    line.Send("SN?\n*IDN?\r\n");
    EXPECT_EQ(line.ReadLine().value_or("<nothing>"), "AB12");
    EXPECT_EQ(line.ReadLine().value_or("<nothing>"), "Molvex Instruments,K410,AB12,v1.07");
}

} // namespace
} // namespace k410sim::testing
