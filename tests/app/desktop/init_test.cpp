// "Init to K410" from the dialog against a simulated unit on a pseudo-terminal: the
// operator's inputs reach the unit, the outcome is shown, and the busy cursor is off
// again before every message.

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app/procedure/factory_procedure.h"
#include "desktop_test_support.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/unit_options.h"
#include "tests/support/virtual_platform.h"

namespace molvex::desktop::testing {
namespace {

using molvex::testing::NeverReadyUnit;
using molvex::testing::ScopedPlatform;
using molvex::testing::SimulatedUnit;
using molvex::testing::UnitWith;
using molvex::testing::VirtualPlatform;

// COM number of the simulated unit and, in the cases that choose a port, the operator's pick. Both
// use this constant so that the run opens the port the unit answers on.
constexpr int kUnitPort = 7;

// Reads a text field cell by cell and stops at the first zero byte or after `width` cells, so a
// 16-cell field holding "SN-0042" gives 7 characters and a completely filled field needs no
// terminator.
std::string FieldText(k410sim::Simulator& sim, int address, int width)
{
    std::string text;
    for (int i = 0; i < width; ++i) {
        const auto byte = sim.Cell(1, address + i);
        if (byte == 0) {
            break;
        }
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

struct InitCase {
    const char* name;
    k410sim::SimOptions unit;
    int chosenPort; // 0 leaves "<Select Port>"
    const char* message;
    bool written; // the factory fields reached the unit's EE
};

// Each refused case expects `written` to be false, so the test checks that the unit was left alone
// as well as which message was shown.
const InitCase kInitCases[] = {
    {"ReadyUnitIsInitialized", {}, kUnitPort, kMsgSuccess, true},
    {"SlowlyReadyUnitIsInitialized", UnitWith([](k410sim::SimOptions& o) { o.equipReadyAfter = 8; }), kUnitPort,
     kMsgSuccess, true},
    {"NoPortSelectedSendsNothing", {}, 0, kMsgSelectPort, false},
    {"UnsupportedFirmwareIsRefused", UnitWith([](k410sim::SimOptions& o) { o.versionText = "v2.00"; }), kUnitPort,
     kMsgUnsupportedFirmware, false},
    {"UnitNeverReadyIsLeftUnchanged", NeverReadyUnit(), kUnitPort, kMsgNoEquipment, false},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures instead
// of the bytes of the struct.
void PrintTo(const InitCase& c, std::ostream* os)
{
    *os << c.name;
}

class InitButton : public ::testing::TestWithParam<InitCase> {};

TEST_P(InitButton, RunsTheFactoryProcedure)
{
    const InitCase& c = GetParam();
    SimulatedUnit unit(c.unit, kUnitPort);
    VirtualPlatform clock;
    // Declared after `clock` and therefore destroyed before it, so the platform in use never
    // outlives the object it refers to.
    ScopedPlatform useClock(clock);

    TestDialog dialog;
    if (c.chosenPort != 0) {
        ChoosePort(dialog.PortList(), c.chosenPort);
    }
    QTest::keyClicks(&dialog.SerialNumberEdit(), QStringLiteral("SN-0042"));
    QPushButton* init = nullptr;
    // `init` stays null when no control carries the id, and also when the one that does is not a
    // push button, because qobject_cast then gives null. The assertion stops the test before the
    // click.
    for (QWidget* control : dialog.TemplateControls()) {
        if (control->property("controlId").toInt() == kIdcInit) {
            init = qobject_cast<QPushButton*>(control);
        }
    }
    ASSERT_NE(init, nullptr);
    QTest::mouseClick(init, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !dialog.RunActive(); }, 60000)) << "the run did not end";

    // Comparing whole vectors also checks the count: a second message fails the test even if the
    // first is right.
    EXPECT_EQ(dialog.messages, (std::vector<std::string>{c.message}));
    EXPECT_EQ(dialog.cursorAtMessage, (std::vector<bool>{false})) << "busy cursor still on at the message";
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "busy cursor left on";
    EXPECT_FALSE(dialog.Link().IsOpen());

    k410sim::Simulator& sim = unit.Sim();
    // Stricter than a zero write count: without a port not even a query may reach the unit.
    if (c.chosenPort == 0) {
        EXPECT_EQ(sim.Transcript(), "");
    }
    if (c.written) {
        EXPECT_EQ(FieldText(sim, 208, 16), "SN-0042");
        EXPECT_EQ(FieldText(sim, 224, 16), "K410");
        // Only the length is checked: nine characters, then a zero in the tenth cell.
        EXPECT_EQ(FieldText(sim, 240, 10).size(), 9U);
    } else {
        EXPECT_EQ(sim.EeWriteCount(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, InitButton, ::testing::ValuesIn(kInitCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace molvex::desktop::testing
