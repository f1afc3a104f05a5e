// The live port list: what a fill lists and selects, and how device changes are
// gathered into one refresh.

#include <QComboBox>
#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

#include "desktop_test_support.h"
#include "tests/support/sim_fixture.h"

namespace molvex::desktop::testing {
namespace {

using molvex::testing::PortsDirectory;

// +n: COMn arrives; -n: COMn leaves; 0: a device change that touches no port.
// Each is followed by its device-change notification, then `thenMs` pass.
struct PortEvent {
    int port;
    int thenMs;
};

struct PortListCase {
    const char* name;
    std::vector<int> present;  // when the dialog opens
    int chosen;                // the operator's pick after the first fill; 0 leaves "<Select Port>"
    std::vector<PortEvent> events;
    std::vector<int> listed;   // entry data afterwards, "<Select Port>" first
    int selected;
    int fills;                 // refreshes
};

const PortListCase kPortListCases[] = {
    {"FirstFillWithoutPorts", {}, 0, {}, {0}, 0, 0},
    {"FirstFillListsPresentPortsInOrder", {3, 1}, 0, {}, {0, 1, 3}, 0, 0},
    {"ArrivalTakesSelectionFromChosenPort", {1, 3}, 3, {{+7, 600}}, {0, 1, 3, 7}, 7, 1},
    {"LowerNumberedArrivalStillTakesSelection", {1, 5}, 5, {{+3, 600}}, {0, 1, 3, 5}, 3, 1},
    {"TwoArrivalsWithinDelayOneFillHighestWins", {1, 3}, 3, {{+9, 300}, {+7, 600}}, {0, 1, 3, 7, 9}, 9, 1},
    {"TwoArrivalsApartTwoFillsLatestWins", {1, 3}, 3, {{+9, 600}, {+7, 600}}, {0, 1, 3, 7, 9}, 7, 2},
    {"ChosenPortRemoved", {1, 3}, 3, {{-3, 600}}, {0, 1}, 0, 1},
    {"OtherPortRemovedChosenStays", {1, 3}, 3, {{-1, 600}}, {0, 3}, 3, 1},
    {"NothingChangedSelectPortStays", {1, 3}, 0, {{0, 600}}, {0, 1, 3}, 0, 1},
    {"NothingChangedChosenPortStays", {1, 3}, 1, {{0, 600}}, {0, 1, 3}, 1, 1},
    {"LeftAndBackBeforeFillIsNotNew", {1, 3, 7}, 3, {{-7, 200}, {+7, 600}}, {0, 1, 3, 7}, 3, 1},
    {"ArrivalKeepsSelectionAtNextQuietFill", {1}, 1, {{+7, 600}, {0, 600}}, {0, 1, 7}, 7, 2},
    {"ChosenRemovedWhileAnotherArrives", {1, 3}, 3, {{-3, 100}, {+5, 600}}, {0, 1, 5}, 5, 1},
    {"Com255Listed", {1, 255}, 0, {}, {0, 1, 255}, 0, 0},
    {"Com255Arrives", {1}, 1, {{+255, 600}}, {0, 1, 255}, 255, 1},
    {"Com256NeverListed", {255, 256}, 0, {{+1, 600}}, {0, 1, 255}, 1, 1},
    {"NoRefreshBeforeDelayEnds", {1}, 1, {{+3, 499}}, {0, 1}, 1, 0},
};

void PrintTo(const PortListCase& c, std::ostream* os)
{
    *os << c.name;
}

class PortListRules : public ::testing::TestWithParam<PortListCase> {
protected:
    PortsDirectory ports_;
};

TEST_P(PortListRules, ListAndSelection)
{
    const PortListCase& c = GetParam();
    for (const int port : c.present) {
        AddPort(ports_.Path(), port);
    }
    TestDialog dialog;
    if (c.chosen != 0) {
        ChoosePort(dialog.PortList(), c.chosen);
    }
    for (const PortEvent& event : c.events) {
        if (event.port > 0) {
            AddPort(ports_.Path(), event.port);
        } else if (event.port < 0) {
            RemovePort(ports_.Path(), -event.port);
        }
        dialog.OnDeviceChange();
        dialog.Advance(event.thenMs);
    }
    EXPECT_EQ(ListedPorts(dialog.PortList()), c.listed);
    EXPECT_EQ(SelectedPort(dialog.PortList()), c.selected);
    EXPECT_EQ(dialog.fills, c.fills);
    EXPECT_EQ(dialog.PortList().itemText(0).toStdString(), "<Select Port>");
}

INSTANTIATE_TEST_SUITE_P(Cases, PortListRules, ::testing::ValuesIn(kPortListCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

class PortRefresh : public ::testing::Test {
protected:
    PortsDirectory ports_;
};

TEST_F(PortRefresh, BurstOfDeviceChangesGivesOneFillAfterTheLast)
{
    AddPort(ports_.Path(), 1);
    TestDialog dialog;
    AddPort(ports_.Path(), 4);
    // A change every 100 ms for two seconds.
    for (int i = 0; i <= 20; ++i) {
        dialog.OnDeviceChange();
        dialog.Advance(100);
    }
    EXPECT_EQ(dialog.fills, 0) << "filled while changes kept coming";
    dialog.Advance(399);
    EXPECT_EQ(dialog.fills, 0) << "filled before 500 ms had passed since the last change";
    dialog.Advance(1);
    EXPECT_EQ(dialog.fills, 1);
    EXPECT_EQ(SelectedPort(dialog.PortList()), 4);
    dialog.Advance(5000);
    EXPECT_EQ(dialog.fills, 1) << "the refresh timer kept firing";
    EXPECT_FALSE(dialog.TimerArmed());
}

TEST_F(PortRefresh, FillProbesEveryNumberOnceInAscendingOrder)
{
    TestDialog dialog;
    dialog.OnDeviceChange();
    dialog.Advance(500);
    std::vector<int> expected(255);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(dialog.lastProbes, expected);
}

TEST_F(PortRefresh, PortArrivingInWatchedDirectoryIsSelected)
{
    AddPort(ports_.Path(), 2);
    TestDialog::Options options;
    options.virtualTimer = false;
    TestDialog dialog(options);
    dialog.SetRefreshDelay(20);
    ASSERT_EQ(SelectedPort(dialog.PortList()), 0);

    AddPort(ports_.Path(), 6);
    EXPECT_TRUE(WaitFor([&] { return SelectedPort(dialog.PortList()) == 6; }));
    EXPECT_EQ(ListedPorts(dialog.PortList()), (std::vector<int>{0, 2, 6}));

    RemovePort(ports_.Path(), 6);
    EXPECT_TRUE(WaitFor([&] { return ListedPorts(dialog.PortList()).size() == 2; }));
    EXPECT_EQ(SelectedPort(dialog.PortList()), 0);
    EXPECT_EQ(ListedPorts(dialog.PortList()), (std::vector<int>{0, 2}));
}

} // namespace
} // namespace molvex::desktop::testing
