// The live port list: what a fill lists and selects, and how device changes are
// gathered into one refresh.

#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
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
    // Compared with the 500 ms refresh delay: 600 lets the fill happen, while 499, 300, 200 or 100
    // leaves it pending when the next step comes.
    int thenMs;
};

struct PortListCase {
    const char* name;
    // Any order will do; {3, 1} is expected to be listed as {0, 1, 3}.
    std::vector<int> present; // when the dialog opens
    int chosen;               // the operator's pick after the first fill; 0 leaves "<Select Port>"
    std::vector<PortEvent> events;
    std::vector<int> listed; // entry data afterwards, "<Select Port>" first
    int selected;
    // The fill made when the dialog opens is not counted, so cases without events expect 0.
    int fills; // refreshes
};

// The delay restarts with each change. With +9, 300 ms, +7, 600 ms the timer set by COM9 is
// replaced at 300 and runs out at 800: one fill finds both ports new and selects the higher, 9.
// With 600 ms between them COM9 gets a fill of its own, so at the second fill only COM7 is new and
// is selected.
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

// The directory belongs to the fixture, so it exists before the test body builds its dialog and is
// still there when that dialog is destroyed.
class PortListRules : public ::testing::TestWithParam<PortListCase> {
protected:
    PortsDirectory ports_;
};

TEST_P(PortListRules, ListAndSelection)
{
    const PortListCase& c = GetParam();
    // These ports must exist before the dialog is built; added later they would count as arrivals
    // and take the selection.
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
            // The sign only marks a departure: -3 removes COM3.
            RemovePort(ports_.Path(), -event.port);
        }
        // The notification comes after the directory has changed, and a 0 event sends it with no
        // change at all, which still costs one fill.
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
    // No fill sees COM4 until the burst is over, so its selection at the end shows that the single
    // fill picked up the change.
    AddPort(ports_.Path(), 4);
    // A change every 100 ms for two seconds.
    for (int i = 0; i <= 20; ++i) {
        dialog.OnDeviceChange();
        // The last pass has already used 100 ms of the delay when the loop ends. Another 399 makes
        // 499, still too early, and 1 more reaches 500.
        dialog.Advance(100);
    }
    EXPECT_EQ(dialog.fills, 0) << "filled while changes kept coming";
    dialog.Advance(399);
    EXPECT_EQ(dialog.fills, 0) << "filled before 500 ms had passed since the last change";
    dialog.Advance(1);
    EXPECT_EQ(dialog.fills, 1);
    EXPECT_EQ(SelectedPort(dialog.PortList()), 4);
    // Ten further delays' worth of time, in which a timer that repeated would fill again.
    dialog.Advance(5000);
    EXPECT_EQ(dialog.fills, 1) << "the refresh timer kept firing";
    EXPECT_FALSE(dialog.TimerArmed());
}

TEST_F(PortRefresh, FillProbesEveryNumberOnceInAscendingOrder)
{
    TestDialog dialog;
    dialog.OnDeviceChange();
    dialog.Advance(500);
    // Numbers 1 to 255, probed although the ports directory is empty here; COM256 lies outside the
    // range.
    std::vector<int> expected(255);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(dialog.lastProbes, expected);
}

TEST_F(PortRefresh, PortArrivingInWatchedDirectoryIsSelected)
{
    AddPort(ports_.Path(), 2);
    TestDialog::Options options;
    // With the real timer and no call to OnDeviceChange, the dialog has to notice the directory
    // change by itself through the event loop that WaitFor keeps running.
    options.virtualTimer = false;
    TestDialog dialog(options);
    // Shortens the real wait; the length of the delay is checked elsewhere on virtual time.
    dialog.SetRefreshDelay(20);
    ASSERT_EQ(SelectedPort(dialog.PortList()), 0);

    AddPort(ports_.Path(), 6);
    EXPECT_TRUE(WaitFor([&] { return SelectedPort(dialog.PortList()) == 6; }));
    EXPECT_EQ(ListedPorts(dialog.PortList()), (std::vector<int>{0, 2, 6}));

    RemovePort(ports_.Path(), 6);
    // Waits for the list to shrink from {0, 2, 6} to two entries before the selection is read, as
    // the refill comes some time after the removal.
    EXPECT_TRUE(WaitFor([&] { return ListedPorts(dialog.PortList()).size() == 2; }));
    EXPECT_EQ(SelectedPort(dialog.PortList()), 0);
    EXPECT_EQ(ListedPorts(dialog.PortList()), (std::vector<int>{0, 2}));
}

// The port list names the device behind each port, and behind the selected one.
TEST_F(PortRefresh, ToolTipNamesTheDeviceBehindThePort)
{
    std::filesystem::create_symlink("/dev/null", ports_.Path() + "/COM65");
    std::filesystem::create_symlink("/dev/zero", ports_.Path() + "/COM66");
    TestDialog dialog;
    QComboBox& list = dialog.PortList();
    // With "<Select Port>" selected there is no device to name, so both the list and that entry
    // have an empty tip.
    EXPECT_EQ(list.toolTip(), "");
    EXPECT_EQ(list.itemData(0, Qt::ToolTipRole).toString(), "");
    // findData turns the port number into a row, since rows depend on which ports are present.
    EXPECT_EQ(list.itemData(list.findData(65), Qt::ToolTipRole).toString(), "/dev/null");
    EXPECT_EQ(list.itemData(list.findData(66), Qt::ToolTipRole).toString(), "/dev/zero");
    ChoosePort(list, 66);
    EXPECT_EQ(list.toolTip(), "/dev/zero");
    ChoosePort(list, 65);
    EXPECT_EQ(list.toolTip(), "/dev/null");
}

// Ports that come and go behind the directory's back: a device behind a COMn link, and
// the directory itself appearing after the dialog started. Each change refills the list
// once, 500 ms later, and the watch follows what the fill found.
struct WatchStep {
    std::function<void(const std::string& ports)> change;
    std::vector<int> listed;
};

struct WatchCase {
    const char* name;
    // Runs before the dialog is built, so it decides what the first fill and the first watch find.
    std::function<void(const std::string& ports)> setUp;
    std::vector<WatchStep> steps;
};

// Makes the middle link of the chain COM5 to devices/dev5 to /dev/null. The COM5 entry itself does
// not change, so watching the ports directory alone would miss this.
void LinkDevice(const std::string& ports)
{
    std::filesystem::create_symlink("/dev/null", ports + "/devices/dev5");
}

void UnlinkDevice(const std::string& ports)
{
    // Removes the link itself; std::filesystem::remove does not follow it to /dev/null.
    std::filesystem::remove(ports + "/devices/dev5");
}

// The later steps matter as much as the first: the device returns and leaves again, and a port
// arrives in a directory that did not exist at the start, so the watch has to be renewed after
// each fill.
const WatchCase kWatchCases[] = {
    {"DeviceBehindALinkGoesAndComesBack",
     [](const std::string& ports) {
         std::filesystem::create_directory(ports + "/devices");
         LinkDevice(ports);
         std::filesystem::create_symlink(ports + "/devices/dev5", ports + "/COM5");
     },
     {{UnlinkDevice, {0}}, {LinkDevice, {0, 5}}, {UnlinkDevice, {0}}}},
    {"DirectoryCreatedAfterTheDialogStarted",
     [](const std::string& ports) { setenv("MOLVEX_PORTS", (ports + "/later").c_str(), 1); },
     {{[](const std::string& ports) { std::filesystem::create_directory(ports + "/later"); }, {0}},
      {[](const std::string& ports) { AddPort(ports + "/later", 3); }, {0, 3}}}},
};

void PrintTo(const WatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class PortWatch : public ::testing::TestWithParam<WatchCase> {
protected:
    PortsDirectory ports_;
};

TEST_P(PortWatch, EachChangeRefillsTheListOnce)
{
    const WatchCase& c = GetParam();
    c.setUp(ports_.Path());
    TestDialog dialog;
    // Running total expected so far. It goes up by one per step, so an extra fill in any step
    // shows up there or in the next.
    int fills = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        c.steps[i].change(ports_.Path());
        // Nothing here calls OnDeviceChange, so an armed timer means that the dialog's own watch
        // saw the change.
        ASSERT_TRUE(WaitFor([&] { return dialog.TimerArmed(); })) << "the change went unseen";
        // Real time passes while the refresh timer waits for Advance, so late notifications of the
        // same change arrive before the 499 ms are counted and cannot restart the delay halfway.
        QTest::qWait(50); // whatever else the change stirred up
        dialog.Advance(499);
        EXPECT_EQ(dialog.fills, fills);
        dialog.Advance(1);
        EXPECT_EQ(dialog.fills, ++fills);
        EXPECT_EQ(ListedPorts(dialog.PortList()), c.steps[i].listed);
    }
}

// The name function gives readable test names in place of indexes; GoogleTest requires them to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PortWatch, ::testing::ValuesIn(kWatchCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
} // namespace molvex::desktop::testing
