// The monitor window against the simulated unit on the virtual clock: the strips carry
// exactly the values the unit gave and gaps where it gave none, the plot follows and
// pauses and reads out the values under the pointer, the window fits a bench screen,
// silence and a lost device show (and no LOCAL is claimed for it), a new session's
// statistics are its own, the set point is checked as the kit and then as k410-monitor
// says, the settings come back at the next start and a settings file that cannot be used
// is said so, the exports match the session, and closing stops the worker and releases
// the unit.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/monitor_shared/monitor_csv.h"
#include "app/dialogkit/control_tags.h"
#include "app/monitor_window/monitor_app.h"
#include "app/monitor_window/monitor_window.h"
#include "app/monitor_window/reading_look.h"
#include "app/monitor_window/window_placement.h"
#include "util/profile_file.h"
#include "tests/app/desktop/desktop_test_support.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/virtual_platform.h"

namespace molvex::monitor {
namespace {

using desktop::testing::ModalCloser;
using desktop::testing::WaitFor;
using molvex::testing::ScopedPlatform;
using molvex::testing::SimulatedUnit;
using molvex::testing::TranscriptEndingWith;
using molvex::testing::VirtualPlatform;

constexpr int kUnitPort = 7;
constexpr int kLongWaitMs = 60000;

QLineEdit& Edit(MonitorWindow& window, int id)
{
    return *static_cast<QLineEdit*>(dialogkit::FindControl(window.Inputs(), id));
}

QRadioButton& ModeButton(MonitorWindow& window, std::size_t index)
{
    const int id = kIdcFirstMode + static_cast<int>(index);
    return *static_cast<QRadioButton*>(dialogkit::FindControl(window.Inputs(), id));
}

std::size_t GivenCount(const MonitorWindow& window, Reading reading)
{
    std::size_t count = 0;
    for (const SessionSample& sample : window.Samples()) {
        count += sample.cycle.given[static_cast<std::size_t>(reading)] ? 1U : 0U;
    }
    return count;
}

std::size_t MissingCount(const MonitorWindow& window, Reading reading)
{
    return window.Samples().size() - GivenCount(window, reading);
}

// A window with its settings in a scratch file, polling the unit on the virtual clock.
class MonitorWindowTest : public ::testing::Test {
protected:
    // A derived fixture passes its own simulator options here; the default is a unit with moving
    // readings that answers normally.
    explicit MonitorWindowTest(k410sim::SimOptions options = {}) : unit(std::move(options), kUnitPort) {}

    // The fixture creates neither the file nor its `config` folder. Tests rely on that: one checks
    // the access rights of the folder the window made, another that a refused start leaves no
    // file.
    std::string SettingsFile() const { return unit.Ports().File("config/monitor.ini"); }

    // Connects with `periodMs` and waits until the worker's cycles reach the window.
    void ConnectWindow(MonitorWindow& window, int periodMs = 100)
    {
        Edit(window, kIdcPeriod).setText(QString::number(periodMs));
        window.ConnectTo(kUnitPort);
        // Connected, and the window has taken the outcome (its buttons follow). A unit that
        // gives no reading can have been silent long enough on the virtual clock for the
        // same look to take that too, and say so instead.
        ASSERT_TRUE(WaitFor(
            [&] {
                window.LookNow();
                const QString status = window.StatusText();
                return status.startsWith("Polling") || status.contains("periods in a row");
            },
            kLongWaitMs))
            << window.StatusText().toStdString();
    }

    bool WaitForSamples(MonitorWindow& window, std::size_t count)
    {
        return WaitFor(
            [&] {
                window.LookNow();
                return window.Samples().size() >= count;
            },
            kLongWaitMs);
    }

    // Connects with `periodMs` and waits until `count` samples have reached the window.
    void ConnectUntilSamples(MonitorWindow& window, std::size_t count, int periodMs = 100)
    {
        ASSERT_NO_FATAL_FAILURE(ConnectWindow(window, periodMs));
        ASSERT_TRUE(WaitForSamples(window, count));
    }

    // Presses Disconnect and waits until the window has taken the outcome.
    void DisconnectWindow(MonitorWindow& window)
    {
        QTest::mouseClick(&window.ConnectButton(), Qt::LeftButton);
        ASSERT_TRUE(WaitFor(
            [&] {
                const bool ended = !window.Session().Connected() && !window.Session().Busy();
                window.LookNow();
                return ended;
            },
            kLongWaitMs));
    }

    void CloseAndWait(MonitorWindow& window)
    {
        window.close();
        ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }, kLongWaitMs)) << window.StatusText().toStdString();
    }

    // A virtual millisecond costs enough real time that the worker's thread starts within
    // StartWorker's second on a busy machine.
    VirtualPlatform clock{1000, 300};
    // Declaration order matters: the virtual clock is installed before `unit` is built and removed
    // after it is destroyed, so the simulator runs wholly on virtual time.
    ScopedPlatform scoped{clock};
    SimulatedUnit unit;
};

// The given values of a reading among the samples the plot shows, in order.
std::vector<float> GivenInView(MonitorWindow& window, Reading reading)
{
    const TimeRange view = window.Plot().View();
    std::vector<float> values;
    for (const SessionSample& sample : window.Samples()) {
        const double t = sample.elapsedMs / 1000.0;
        if (t >= view.from && t <= view.to && sample.cycle.given[static_cast<std::size_t>(reading)]) {
            values.push_back(sample.cycle.values[static_cast<std::size_t>(reading)]);
        }
    }
    return values;
}

// Runs of given values on a strip: a missing reading begins a new one.
int CurveRuns(MonitorWindow& window, Reading reading)
{
    const ReducedCurve curve = window.Plot().Curve(reading);
    return static_cast<int>(std::count_if(curve.columns.begin(), curve.columns.end(),
                                          [](const PixelColumn& c) { return !c.joinsPrevious; }));
}

// With a column or more a sample (a short session), every column of a strip is one value
// the unit gave, in order.
void ExpectCurvesAreTheGivenValues(MonitorWindow& window)
{
    for (const Reading reading : window.Plot().Strips()) {
        const std::vector<float> expected = GivenInView(window, reading);
        std::vector<float> drawn;
        for (const PixelColumn& column : window.Plot().Curve(reading).columns) {
            EXPECT_EQ(column.low, column.high);
            drawn.push_back(column.first);
        }
        EXPECT_EQ(drawn, expected) << InfoOf(reading).name;
    }
}

TEST_F(MonitorWindowTest, CurvesCarryExactlyTheValuesTheUnitGave)
{
    MonitorWindow window(SettingsFile());
    window.show();
    ASSERT_NO_FATAL_FAILURE(ConnectUntilSamples(window, 12));
    window.LookNow();
    ExpectCurvesAreTheGivenValues(window);
    // The simulated readings move: the curves are not flat stand-ins.
    const std::vector<float> t = GivenInView(window, Reading::T);
    ASSERT_GE(t.size(), 12U);
    EXPECT_TRUE(std::any_of(t.begin(), t.end(), [&](float v) { return v != t.front(); }));
    for (const ReadingInfo& info : kReadings) {
        EXPECT_EQ(CurveRuns(window, info.reading), 1) << info.name;
        EXPECT_EQ(MissingCount(window, info.reading), 0U) << info.name;
    }
    // The latest value shows in the decimals the unit wrote it with.
    const SessionSample& last = window.Samples().back();
    const auto v = static_cast<std::size_t>(Reading::V);
    EXPECT_EQ(window.ValueText(Reading::V).toStdString(), FixedText(last.cycle.values[v], last.cycle.decimals[v]));
    EXPECT_EQ(last.cycle.decimals[v], 4);
    CloseAndWait(window);
}

struct ReadingTextCase {
    const char* text;
    bool given;
    const char* shown; // the latest value as the window shows it
};

class ReadingTextTest : public MonitorWindowTest, public ::testing::WithParamInterface<ReadingTextCase> {
protected:
    ReadingTextTest() : MonitorWindowTest(Options()) {}
    // Static because it runs while the base class is still to be constructed. GetParam is static
    // too, so the parameter can already be read at that point.
    static k410sim::SimOptions Options()
    {
        k410sim::SimOptions options;
        options.readingText = GetParam().text;
        return options;
    }
};

TEST_P(ReadingTextTest, AReadingIsPlottedOnlyWhenTheUnitGaveANumber)
{
    const ReadingTextCase& c = GetParam();
    MonitorWindow window(SettingsFile());
    ASSERT_NO_FATAL_FAILURE(ConnectUntilSamples(window, 4));
    window.LookNow();
    ExpectCurvesAreTheGivenValues(window);
    for (const ReadingInfo& info : kReadings) {
        EXPECT_EQ(window.Plot().Curve(info.reading).columns.empty(), !c.given) << info.name;
        // A strip without any value says so rather than drawing an empty frame.
        EXPECT_EQ(window.Plot().StripNote(info.reading).toStdString(),
                  c.given ? "" : std::string("no ") + info.name + " value yet")
            << info.name;
        EXPECT_EQ(window.ValueText(info.reading).toStdString(), c.shown) << info.name;
        const std::string statistics = window.StatisticsText(info.reading).toStdString();
        if (!c.given) {
            // No value enters the statistics: the window counts none and the missing ones.
            EXPECT_EQ(statistics.find("(0; "), statistics.find('(')) << statistics;
        }
    }
    CloseAndWait(window);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ReadingTextTest,
    ::testing::Values(ReadingTextCase{"12.3456", true, "12.3456"}, ReadingTextCase{"-0.50", true, "-0.50"},
                      ReadingTextCase{"--", false, "\u2013"}, ReadingTextCase{"1,5", false, "\u2013"},
                      ReadingTextCase{"25.1abc", false, "\u2013"}, ReadingTextCase{"1e999", false, "\u2013"}),
    [](const auto& testCase) { return "Case" + std::to_string(testCase.index); });

TEST_F(MonitorWindowTest, ASilentStretchIsAGapAndTheStatusSaysSo)
{
    MonitorWindow window(SettingsFile());
    ConnectWindow(window);
    ASSERT_TRUE(WaitFor(
        [&] {
            window.LookNow();
            return GivenCount(window, Reading::T) >= 3;
        },
        kLongWaitMs));

    k410sim::SimOptions options = unit.Sim().Options();
    options.readingText = ""; // answers with an empty line: no reading
    unit.Sim().SetOptions(options);
    ASSERT_TRUE(WaitFor(
        [&] {
            window.LookNow();
            return window.StatusText().contains("periods in a row");
        },
        kLongWaitMs))
        << window.StatusText().toStdString();
    EXPECT_EQ(window.ValueText(Reading::T).toStdString(), "\u2013");

    options.readingText.reset();
    unit.Sim().SetOptions(options);
    const std::size_t before = GivenCount(window, Reading::T);
    ASSERT_TRUE(WaitFor(
        [&] {
            window.LookNow();
            return GivenCount(window, Reading::T) >= before + 3;
        },
        kLongWaitMs));
    EXPECT_TRUE(window.StatusText().contains("answers again")) << window.StatusText().toStdString();
    window.LookNow();
    ExpectCurvesAreTheGivenValues(window);
    for (const ReadingInfo& info : kReadings) {
        // One run before the silence and one after it: no line through the gap.
        EXPECT_EQ(CurveRuns(window, info.reading), 2) << info.name;
        for (const PixelColumn& column : window.Plot().Curve(info.reading).columns) {
            EXPECT_NE(column.low, 0.0F) << info.name;
        }
    }
    CloseAndWait(window);
}

TEST_F(MonitorWindowTest, ALostDeviceEndsTheSessionWithItsCause)
{
    MonitorWindow window(SettingsFile());
    ASSERT_NO_FATAL_FAILURE(ConnectUntilSamples(window, 2));
    unit.Sim().Stop();
    // The window takes the ended job's outcome at its next look, so it looks once more after the end is seen.
    ASSERT_TRUE(WaitFor(
        [&] {
            const bool ended = !window.Session().Connected() && !window.Session().Busy();
            window.LookNow();
            return ended;
        },
        kLongWaitMs));
    // Nothing reaches a vanished device: no claim that it was released.
    EXPECT_EQ(window.StatusText(), "Lost the K410 on COM7: the device went away or hung up the line; polling stopped.");
    EXPECT_EQ(window.ConnectButton().text(), "Connect");
    EXPECT_TRUE(window.ConnectButton().isEnabled());
    window.LookNow();
    for (const ReadingInfo& info : kReadings) {
        EXPECT_FALSE(window.Plot().Curve(info.reading).columns.empty()) << info.name;
        for (const PixelColumn& column : window.Plot().Curve(info.reading).columns) {
            EXPECT_NE(column.low, 0.0F) << info.name;
        }
    }
}

TEST_F(MonitorWindowTest, ANewSessionsStatisticsHoldOnlyItsOwnSamples)
{
    MonitorWindow window(SettingsFile());
    ASSERT_NO_FATAL_FAILURE(ConnectUntilSamples(window, 6));
    DisconnectWindow(window);
    EXPECT_EQ(window.StatusText(), "Disconnected; the unit was released with LOCAL.");
    const std::string sent = TranscriptEndingWith(unit.Sim(), "LOCAL\r\n");
    EXPECT_TRUE(sent.ends_with("LOCAL\r\n")) << sent;

    // Another unit, as far as the window can tell: one that answers 99.50 for everything.
    k410sim::SimOptions options = unit.Sim().Options();
    options.readingText = "99.50";
    unit.Sim().SetOptions(options);
    ASSERT_NO_FATAL_FAILURE(ConnectUntilSamples(window, 3));
    window.LookNow();
    for (const ReadingInfo& info : kReadings) {
        const std::string statistics = window.StatisticsText(info.reading).toStdString();
        EXPECT_TRUE(statistics.starts_with("99.500, 99.500, 99.500, 0.000 (")) << info.name << ": " << statistics;
    }
    CloseAndWait(window);
}

TEST_F(MonitorWindowTest, StatisticsKeepTheDecimalsOfTheirReadingsWhenTheLatestIsMissing)
{
    k410sim::SimOptions options = unit.Sim().Options();
    options.readingText = "0.1234";
    unit.Sim().SetOptions(options);
    MonitorWindow window(SettingsFile());
    ConnectWindow(window);
    ASSERT_TRUE(WaitFor(
        [&] {
            window.LookNow();
            return GivenCount(window, Reading::Ite) >= 3;
        },
        kLongWaitMs));

    options.readingText = "--";
    unit.Sim().SetOptions(options);
    ASSERT_TRUE(WaitFor(
        [&] {
            window.LookNow();
            return !window.Samples().back().cycle.given[static_cast<std::size_t>(Reading::Ite)];
        },
        kLongWaitMs));
    window.LookNow();
    for (const ReadingInfo& info : kReadings) {
        const std::string statistics = window.StatisticsText(info.reading).toStdString();
        EXPECT_TRUE(statistics.starts_with("0.12340, 0.12340, 0.12340, 0.00000 (")) << info.name << ": " << statistics;
    }
    CloseAndWait(window);
}

// Earlier samples like the simulator's, `seconds` of them at `periodMs`, for a plot that
// is full without waiting for it.
std::vector<SessionSample> History(const SessionSample& model, int seconds, int periodMs)
{
    std::vector<SessionSample> samples;
    for (int k = 0; k * periodMs < seconds * 1000; ++k) {
        SessionSample sample = model;
        sample.elapsedMs = static_cast<std::uint32_t>(k * periodMs);
        for (std::size_t i = 0; i < kReadings.size(); ++i) {
            sample.cycle.given[i] = true;
            // A slow swing, once a minute, a hundredth of the value either way.
            const double swing = 0.01 * std::sin(k * periodMs * 2.0 * 3.14159265 / 60000.0 + static_cast<double>(i));
            sample.cycle.values[i] = model.cycle.values[i] * static_cast<float>(1.0 + swing);
        }
        samples.push_back(sample);
    }
    return samples;
}

void SendWheel(QWidget& widget, QPoint at, int notches)
{
    QWheelEvent wheel(QPointF(at), QPointF(widget.mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &wheel);
}

void SendMouse(QWidget& widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), QPointF(widget.mapToGlobal(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// The x of a time on the plot, in the middle of its pixel.
int XOfTime(StripChart& plot, double t)
{
    const QRect area = plot.StripArea(plot.Strips().front());
    const TimeRange view = plot.View();
    return area.left() + static_cast<int>((t - view.from) / view.Width() * area.width());
}

TEST_F(MonitorWindowTest, TheTimeAxisCoversTheSessionSoFarThenScrollsWithTheNewestSample)
{
    MonitorWindow window(SettingsFile());
    Edit(window, kIdcSpan).setText(QStringLiteral("1"));
    window.show();
    ASSERT_NO_FATAL_FAILURE(ConnectUntilSamples(window, 3));
    window.LookNow();
    // A fresh session fills the width from its first seconds.
    EXPECT_EQ(window.Plot().View(), (TimeRange{0.0, kShortestViewS}));
    const AxisTicks fresh = window.Plot().TimeTicks();
    EXPECT_EQ(fresh.values.front(), 0.0);
    EXPECT_EQ(fresh.values.back(), 10.0);

    window.SeedHistory(History(window.Samples().front(), 45, 100));
    window.LookNow();
    EXPECT_EQ(window.Plot().View().from, 0.0);
    EXPECT_DOUBLE_EQ(window.Plot().View().to, window.Samples().back().elapsedMs / 1000.0);

    window.SeedHistory(History(window.Samples().front(), 120, 100));
    ASSERT_TRUE(WaitForSamples(window, window.Samples().size() + 2));
    window.LookNow();
    // Full: the last minute, the newest sample at the right edge.
    const double newest = window.Samples().back().elapsedMs / 1000.0;
    EXPECT_DOUBLE_EQ(window.Plot().View().to, newest);
    EXPECT_DOUBLE_EQ(window.Plot().View().Width(), 60.0);
    // However many samples the span holds, a strip has at most a column a pixel.
    for (const Reading reading : window.Plot().Strips()) {
        EXPECT_LE(window.Plot().Curve(reading).columns.size(),
                  static_cast<std::size_t>(window.Plot().StripArea(reading).width()));
    }
    CloseAndWait(window);
}

TEST_F(MonitorWindowTest, ADisconnectFromAUnitThatWentClaimsNoLocal)
{
    MonitorWindow window(SettingsFile());
    ASSERT_NO_FATAL_FAILURE(ConnectUntilSamples(window, 2));
    unit.Sim().Stop();
    // Pressed before the window has seen the loss: LOCAL is tried and goes nowhere.
    DisconnectWindow(window);
    EXPECT_EQ(window.StatusText(), "Disconnected; the unit could not be reached to release it with LOCAL.");
}

TEST_F(MonitorWindowTest, PauseFreezesTheViewWhilePollingGoesOnAndFollowReturnsToTheLiveEdge)
{
    MonitorWindow window(SettingsFile());
    Edit(window, kIdcSpan).setText(QStringLiteral("1"));
    window.show();
    ASSERT_NO_FATAL_FAILURE(ConnectUntilSamples(window, 2));
    window.SeedHistory(History(window.Samples().front(), 120, 100));
    window.LookNow();
    QTest::mouseClick(&window.PauseButton(), Qt::LeftButton);
    EXPECT_TRUE(window.Plot().Paused());
    EXPECT_EQ(window.PauseButton().text(), "Follow");
    const TimeRange frozen = window.Plot().View();
    // The first sample past the view draws the line to it across the view's edge.
    ASSERT_TRUE(WaitForSamples(window, window.Samples().size() + 1));
    window.LookNow();
    QApplication::processEvents();
    const int paints = window.Plot().Paints();
    ASSERT_GT(paints, 0);

    // Polling and recording go on; the view and the picture stay.
    const std::size_t before = window.Samples().size();
    ASSERT_TRUE(WaitForSamples(window, before + 5));
    window.LookNow();
    QApplication::processEvents();
    EXPECT_EQ(window.Plot().View(), frozen);
    EXPECT_EQ(window.Plot().Paints(), paints) << "repainted though nothing it shows changed";

    // The wheel zooms about the pointer; dragging pans back in time.
    StripChart& plot = window.Plot();
    const int middle = XOfTime(plot, (frozen.from + frozen.to) / 2.0);
    const double anchor = frozen.from + (frozen.to - frozen.from) / 2.0;
    SendWheel(plot, QPoint(middle, plot.StripArea(Reading::T).center().y()), 1);
    const TimeRange zoomed = plot.View();
    EXPECT_NEAR(zoomed.Width(), frozen.Width() * 0.8, 1e-9);
    EXPECT_NEAR((anchor - zoomed.from) / zoomed.Width(), (anchor - frozen.from) / frozen.Width(), 0.02);
    const QPoint grab(middle, plot.StripArea(Reading::T).center().y());
    SendMouse(plot, QEvent::MouseButtonPress, grab, Qt::LeftButton);
    SendMouse(plot, QEvent::MouseMove, grab + QPoint(100, 0), Qt::LeftButton);
    SendMouse(plot, QEvent::MouseButtonRelease, grab + QPoint(100, 0), Qt::NoButton);
    const double secondsPerPixel = zoomed.Width() / plot.StripArea(Reading::T).width();
    EXPECT_NEAR(plot.View().from, zoomed.from - 100 * secondsPerPixel, secondsPerPixel);
    EXPECT_NEAR(plot.View().Width(), zoomed.Width(), 1e-9);

    // Space in an input is typed there; on the plot it follows again.
    Edit(window, kIdcSetPoint).setFocus();
    QTest::keyClick(&Edit(window, kIdcSetPoint), Qt::Key_Space);
    EXPECT_TRUE(plot.Paused());
    EXPECT_EQ(Edit(window, kIdcSetPoint).text(), " ");
    QTest::keyClick(&plot, Qt::Key_Space);
    EXPECT_FALSE(plot.Paused());
    EXPECT_EQ(window.PauseButton().text(), "Pause");
    window.LookNow();
    EXPECT_DOUBLE_EQ(plot.View().to, window.Samples().back().elapsedMs / 1000.0);
    // Following, the wheel does nothing to the view.
    const TimeRange live = plot.View();
    SendWheel(plot, grab, 2);
    EXPECT_EQ(plot.View(), live);
    CloseAndWait(window);
}

TEST_F(MonitorWindowTest, ThePointerShowsTheTimeAndEachReadingThere)
{
    MonitorWindow window(SettingsFile());
    window.show();
    ASSERT_NO_FATAL_FAILURE(ConnectUntilSamples(window, 8));
    QTest::mouseClick(&window.PauseButton(), Qt::LeftButton);
    window.LookNow();
    StripChart& plot = window.Plot();
    const SessionSample sample = window.Samples()[4];
    const int x = XOfTime(plot, sample.elapsedMs / 1000.0);
    SendMouse(plot, QEvent::MouseMove, QPoint(x, plot.StripArea(Reading::R).center().y()), Qt::NoButton);
    QStringList expected{QString::fromStdString(FixedText(sample.elapsedMs / 1000.0, 3)) + " s"};
    for (const ReadingInfo& info : kReadings) {
        const auto i = static_cast<std::size_t>(info.reading);
        expected << QString::fromUtf8(info.name) + " " +
                        QString::fromStdString(FixedText(sample.cycle.values[i], sample.cycle.decimals[i])) + " " +
                        QString::fromUtf8(LookOf(info.reading).unit);
    }
    EXPECT_EQ(plot.CursorReadout(), expected);
    // Off the strips, no cursor.
    SendMouse(plot, QEvent::MouseMove, QPoint(2, 2), Qt::NoButton);
    EXPECT_TRUE(plot.CursorReadout().isEmpty());
    CloseAndWait(window);
}

TEST_F(MonitorWindowTest, EachShownReadingHasItsOwnStripWithLabelsThatFit)
{
    MonitorWindow window(SettingsFile());
    window.show();
    ASSERT_NO_FATAL_FAILURE(ConnectUntilSamples(window, 6));
    window.LookNow();
    StripChart& plot = window.Plot();
    ASSERT_EQ(plot.Strips().size(), kReadings.size());
    const QFontMetrics metrics = plot.fontMetrics();
    int bottom = 0;
    for (const Reading reading : plot.Strips()) {
        const QRect area = plot.StripArea(reading);
        // Stacked, one under the other, above the time axis.
        EXPECT_GT(area.top(), bottom) << InfoOf(reading).name;
        bottom = area.bottom();
        const AxisTicks ticks = plot.ValueTicks(reading);
        ASSERT_GE(ticks.values.size(), 2U) << InfoOf(reading).name;
        QStringList labels;
        for (const double v : ticks.values) {
            const QString label = QString::fromStdString(TickText(v, ticks.decimals));
            EXPECT_LE(metrics.horizontalAdvance(label), area.left() - 6) << label.toStdString();
            EXPECT_FALSE(labels.contains(label)) << label.toStdString();
            labels << label;
        }
    }
    EXPECT_LT(bottom, plot.TimeAxisArea().top());

    // Hiding a reading removes its strip; the others share the height.
    const int tall = plot.StripArea(Reading::T).height();
    window.ReadingBox(Reading::R).setChecked(false);
    QTest::mouseClick(&window.ApplyButton(), Qt::LeftButton);
    window.LookNow();
    EXPECT_EQ(plot.Strips(), (std::vector<Reading>{Reading::Ite, Reading::T, Reading::V}));
    EXPECT_TRUE(plot.StripArea(Reading::R).isEmpty());
    EXPECT_GT(plot.StripArea(Reading::T).height(), tall);
    CloseAndWait(window);
}

TEST_F(MonitorWindowTest, TheWindowFitsABenchScreenAndKeepsItsPlace)
{
    {
        MonitorWindow window(SettingsFile());
        EXPECT_LE(window.width(), 1000);
        EXPECT_LE(window.height(), 700);
        EXPECT_LE(window.minimumSizeHint().width(), 1000);
        EXPECT_LE(window.minimumSizeHint().height(), 700);
        window.show();
        window.resize(1000, 700);
        QApplication::processEvents();
        // Every control inside the window, none squeezed away.
        for (QWidget* control : window.findChildren<QWidget*>()) {
            if (!control->isVisibleTo(&window) || control->parentWidget() == nullptr ||
                (qobject_cast<QPushButton*>(control) == nullptr && qobject_cast<QLineEdit*>(control) == nullptr &&
                 qobject_cast<QCheckBox*>(control) == nullptr && qobject_cast<QRadioButton*>(control) == nullptr)) {
                continue;
            }
            const QRect where(control->mapTo(&window, QPoint(0, 0)), control->size());
            EXPECT_TRUE(window.rect().contains(where)) << control->metaObject()->className();
            EXPECT_GE(control->width(), control->minimumSizeHint().width()) << control->metaObject()->className();
        }
        EXPECT_GE(window.Plot().width(), 420);
        window.move(12, 34);
        window.resize(960, 650);
        QApplication::processEvents();
        window.close();
    }
    std::optional<QRect> stored = LoadPlacement(SettingsFile());
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->size(), QSize(960, 650));
    MonitorWindow again(SettingsFile());
    EXPECT_EQ(again.size(), QSize(960, 650).boundedTo(again.screen()->availableGeometry().size()));
}

struct SetPointCase {
    std::size_t mode; // index in the mode table
    const char* text;
    const char* message; // of the refusal; empty: accepted
    const char* sent;    // the command the unit receives when accepted
};

class SetPointTest : public MonitorWindowTest, public ::testing::WithParamInterface<SetPointCase> {};

TEST_P(SetPointTest, TheSetPointIsCheckedThenSetAndReadBack)
{
    const SetPointCase& c = GetParam();
    MonitorWindow window(SettingsFile());
    window.show();
    ConnectWindow(window, 50);
    ModeButton(window, c.mode).setChecked(true);
    Edit(window, kIdcSetPoint).setText(QString::fromUtf8(c.text));

    QString shown;
    {
        ModalCloser closer([&](QWidget& box) {
            if (auto* message = qobject_cast<QMessageBox*>(&box)) {
                shown = message->text();
            }
        });
        QTest::mouseClick(&window.SetButton(), Qt::LeftButton);
    }
    if (*c.message != '\0') {
        EXPECT_EQ(shown.toStdString(), c.message);
        EXPECT_FALSE(window.Session().Busy()) << "a refused set point reached the unit";
        EXPECT_EQ(window.Inputs().focusWidget(), &Edit(window, kIdcSetPoint));
        EXPECT_EQ(Edit(window, kIdcSetPoint).selectedText().toStdString(), c.text);
    } else {
        EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
        ASSERT_TRUE(WaitFor(
            [&] {
                window.LookNow();
                return !window.ReadBackText().isEmpty();
            },
            kLongWaitMs))
            << window.StatusText().toStdString();
        // What the unit reports, in the mode's decimals, as it was sent.
        const std::string sent = c.sent;
        EXPECT_EQ(window.ReadBackText().toStdString(), sent.substr(sent.find(' ') + 1));
        EXPECT_TRUE(window.StatusText().contains("confirmed")) << window.StatusText().toStdString();
        EXPECT_NE(unit.Sim().CountReceived(c.sent), 0) << unit.Sim().Transcript();
    }
    CloseAndWait(window);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SetPointTest,
    // The refusals past the kit's number check have k410-monitor --setpoint's words.
    ::testing::Values(SetPointCase{0, "25.1", "", ":TEC:T 25.10000"}, SetPointCase{2, "-1.25", "", ":TEC:I -1.250"},
                      SetPointCase{0, " 25 ", "", ":TEC:T 25.00000"},
                      SetPointCase{0, "150.5", "Bad set point '150.5': mode T takes a set point from -40 to 150.", ""},
                      SetPointCase{2, "5.5", "Bad set point '5.5': mode ITE takes a set point from -5 to 5.", ""},
                      SetPointCase{2, "0.1234", "Bad set point '0.1234': mode ITE takes at most 3 decimals.", ""},
                      SetPointCase{1, "10.123456", "Bad set point '10.123456': mode R takes at most 5 decimals.", ""},
                      SetPointCase{0, "0x19", "Bad set point '0x19': give a number such as 25.1.", ""},
                      SetPointCase{0, "1e-400", "Bad set point '1e-400': give a number such as 25.1.", ""},
                      SetPointCase{0, "+25", "Bad set point '+25': give a number such as 25.1.", ""},
                      SetPointCase{0, "149.999999999999999999",
                                   "Bad set point '149.999999999999999999': mode T takes at most 5 decimals.", ""},
                      SetPointCase{0, "1e2", "Bad set point '1e2': give a number such as 25.1.", ""},
                      SetPointCase{0, "-0", "", ":TEC:T 0.00000"},
                      SetPointCase{0, "abc", "The 'Set point' value is not a valid number.", ""}),
    [](const auto& testCase) { return "Case" + std::to_string(testCase.index); });

TEST_F(MonitorWindowTest, AnUnconfirmedSetPointShowsWhatTheUnitReports)
{
    k410sim::SimOptions options = unit.Sim().Options();
    options.setPointOffset = 0.5;
    unit.Sim().SetOptions(options);
    MonitorWindow window(SettingsFile());
    ConnectWindow(window, 50);
    ModeButton(window, 0).setChecked(true);
    Edit(window, kIdcSetPoint).setText(QStringLiteral("25"));
    QTest::mouseClick(&window.SetButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor(
        [&] {
            window.LookNow();
            return !window.ReadBackText().isEmpty();
        },
        kLongWaitMs));
    EXPECT_EQ(window.ReadBackText().toStdString(), "25.50000");
    EXPECT_TRUE(window.StatusText().contains("did not confirm set point 25.00000 (it reports 25.50000)"))
        << window.StatusText().toStdString();
    CloseAndWait(window);
}

TEST_F(MonitorWindowTest, SettingsAreWrittenAndComeBackAtTheNextStart)
{
    {
        MonitorWindow window(SettingsFile());
        Edit(window, kIdcChannel).setText(QStringLiteral("2"));
        Edit(window, kIdcWindow).setText(QStringLiteral("25"));
        Edit(window, kIdcSpan).setText(QStringLiteral("3"));
        window.ReadingBox(Reading::R).setChecked(false);
        window.ReadingBox(Reading::V).setChecked(false);
        ConnectWindow(window, 250);
        // Channel 2 reaches the unit's queries.
        EXPECT_FALSE(TranscriptEndingWith(unit.Sim(), ":TEC:T? 2\r\n").empty());
        CloseAndWait(window);
    }
    std::ifstream file(SettingsFile());
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "[Monitor]\nPort=7\nPeriodMs=250\nChannel=2\nWindow=25\nSpanMinutes=3\nReadings=ite,t\n");
    // The folder it made is the user's alone.
    struct stat folder {};
    ASSERT_EQ(::stat(unit.Ports().File("config").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777U, 0700U);

    const WindowSettings back = LoadSettings(SettingsFile());
    EXPECT_EQ(back.poll.port, kUnitPort);
    EXPECT_EQ(back.poll.periodMs, 250);
    EXPECT_EQ(back.poll.channel, 2);
    EXPECT_EQ(back.poll.window, 25);
    EXPECT_EQ(back.spanMinutes, 3);
    EXPECT_EQ(back.poll.readings, (std::vector<Reading>{Reading::Ite, Reading::T}));
    MonitorWindow again(SettingsFile());
    EXPECT_EQ(again.PortList().currentData().toInt(), kUnitPort);
    EXPECT_EQ(Edit(again, kIdcPeriod).text(), "250");
    EXPECT_FALSE(again.ReadingBox(Reading::R).isChecked());
    EXPECT_TRUE(again.ReadingBox(Reading::T).isChecked());
}

TEST_F(MonitorWindowTest, UnusableStoredSettingsGiveTheDefaults)
{
    const std::string path = unit.Ports().File("odd.ini");
    // Each key is bad in its own way: a port above 255, a negative period, a channel that is not a
    // number, a window below 1, a span in exponent form and a list with one unknown reading.
    std::ofstream(path) << "[Monitor]\nPort=300\nPeriodMs=-5\nChannel=x\nWindow=0\nSpanMinutes=1e3\nReadings=t,q\n";
    const WindowSettings s = LoadSettings(path);
    // A missing file yields the defaults, so the comparisons below need not repeat the numbers.
    const WindowSettings defaults = LoadSettings(unit.Ports().File("missing.ini"));
    EXPECT_EQ(s.poll.port, 0);
    EXPECT_EQ(s.poll.periodMs, defaults.poll.periodMs);
    EXPECT_EQ(s.poll.channel, -1);
    EXPECT_EQ(s.poll.window, defaults.poll.window);
    EXPECT_EQ(s.spanMinutes, defaults.spanMinutes);
    // The unknown "q" discards the whole list: all readings come back, not just the valid "t".
    EXPECT_EQ(s.poll.readings.size(), kReadings.size());
}

// A settings file that is not a small regular file: how to make it, and what it holds after.
struct UnusableFileCase {
    const char* name;
    void (*make)(const std::string& path);
    const char* why; // what the note says after the path
};

void MakeFifo(const std::string& path)
{
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
}

void MakeDirectory(const std::string& path)
{
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
}

// Valid settings at its head, then a sparse tail past the bound.
void MakeHugeFile(const std::string& path)
{
    std::ofstream(path) << "[Monitor]\nPeriodMs=250\n";
    ASSERT_EQ(::truncate(path.c_str(), 278 * 1024 * 1024), 0);
}

class UnusableSettingsFileTest : public MonitorWindowTest, public ::testing::WithParamInterface<UnusableFileCase> {};

TEST_P(UnusableSettingsFileTest, GivesTheDefaultsWithANoteAndIsLeftAlone)
{
    const UnusableFileCase& c = GetParam();
    const std::string path = unit.Ports().File("monitor.ini");
    c.make(path);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    // A FIFO opened for reading would wait for a writer: the load runs aside, and a
    // writer is found for it if it blocks, so that the test fails rather than hangs.
    std::string problem;
    auto loading = std::async(std::launch::async, [&] { return LoadSettings(path, &problem); });
    if (loading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        ::close(fd);
        loading.wait();
        FAIL() << "loading the settings blocked";
    }
    const WindowSettings s = loading.get();
    EXPECT_EQ(s.poll.periodMs, 1000);
    EXPECT_EQ(problem, path + c.why);

    std::string error;
    EXPECT_FALSE(SaveSettings(s, path, &error));
    EXPECT_EQ(error, path + c.why);
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);

    // The window says so until a save succeeds, which it cannot here.
    MonitorWindow window(path);
    EXPECT_EQ(window.StatusText().toStdString(),
              "Not connected. (settings not read: " + path + c.why + "; the defaults are used)");
}

INSTANTIATE_TEST_SUITE_P(Files, UnusableSettingsFileTest,
                         ::testing::Values(UnusableFileCase{"Fifo", MakeFifo, " is not a regular file"},
                                           UnusableFileCase{"Folder", MakeDirectory, " is not a regular file"},
                                           UnusableFileCase{"Huge", MakeHugeFile,
                                                            " is larger than 1 MiB (291504128 bytes)"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// monitor.ini as editors write it: with a byte-order mark or in UTF-16 it is read, and a
// save keeps it so.
TEST_F(MonitorWindowTest, SettingsWithAByteOrderMarkOrInUtf16AreReadAndKeptSo)
{
    const std::string path = unit.Ports().File("monitor.ini");
    for (const util::ProfileEncoding encoding :
         {util::ProfileEncoding::Utf8Bom, util::ProfileEncoding::Utf16Le, util::ProfileEncoding::Utf16Be}) {
        SCOPED_TRACE(static_cast<int>(encoding));
        std::ofstream(path, std::ios::binary) << util::ProfileBytesOfText("[Monitor]\r\nPeriodMs=250\r\n", encoding);
        std::string problem;
        WindowSettings s = LoadSettings(path, &problem);
        EXPECT_EQ(problem, "");
        EXPECT_EQ(s.poll.periodMs, 250);
        s.poll.periodMs = 500;
        std::string error;
        ASSERT_TRUE(SaveSettings(s, path, &error)) << error;
        std::string text;
        util::ProfileEncoding kept = util::ProfileEncoding::Utf8;
        ASSERT_TRUE(util::ReadProfileFile(path, text, &error, &kept)) << error;
        EXPECT_EQ(kept, encoding);
        EXPECT_EQ(LoadSettings(path).poll.periodMs, 500);
    }
}

// monitor.ini is never written where the write would reach another file: through a
// symbolic link, a file with other names, another user's file. It is still read.
TEST_F(MonitorWindowTest, SettingsAreNotWrittenThroughLinksOrToAnotherUsersFile)
{
    const std::string path = unit.Ports().File("monitor.ini");
    const std::string other = unit.Ports().File("somefile");
    const std::string theirs = "[Monitor]\nPeriodMs=250\n";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::string refusal;
    };
    std::vector<Case> cases = {
        {"symbolic link", [&] { std::filesystem::create_symlink(other, path); },
         path + " is a symbolic link; it is neither written nor read through links"},
        {"hard link", [&] { std::filesystem::create_hard_link(other, path); },
         path + " has other names (hard links); it is not written, so that they are not"},
    };
    if (::geteuid() == 0) {
        cases.push_back({"another user's file",
                         [&] {
                             std::filesystem::copy_file(other, path);
                             ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
                         },
                         path + " belongs to another user; it is not written there"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        std::ofstream(other) << theirs;
        c.make();
        WindowSettings s = LoadSettings(path);
        EXPECT_EQ(s.poll.periodMs, 250);
        s.poll.port = 7;
        std::string error;
        EXPECT_FALSE(SaveSettings(s, path, &error));
        EXPECT_EQ(error, c.refusal);
        std::ifstream in(other, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), theirs);
    }
}

TEST_F(MonitorWindowTest, SettingsOfAtMostTheBoundAreRead)
{
    const std::string path = unit.Ports().File("monitor.ini");
    std::string text = "[Monitor]\nPeriodMs=250\n";
    text += std::string(kSettingsFileMaxBytes - text.size() - 1, ';') + "\n";
    std::ofstream(path) << text;
    std::string problem;
    EXPECT_EQ(LoadSettings(path, &problem).poll.periodMs, 250);
    EXPECT_EQ(problem, "");
}

TEST_F(MonitorWindowTest, ASettingsFileThatCannotBeWrittenIsSaidSoUntilASaveSucceedsAndOnClose)
{
    // A file where its folder should be: nothing can be written below it.
    const std::string blocker = unit.Ports().File("blocker");
    std::ofstream(blocker) << "";
    MonitorWindow window(blocker + "/monitor.ini");
    window.show();
    ConnectWindow(window, 100);
    const std::string cause = "cannot make " + blocker + ": something other than a folder is in the way";
    const std::string note = " (settings not saved: " + cause + ")";
    EXPECT_EQ(window.StatusText().toStdString(), "Polling the K410 on COM7." + note);

    // A restart's own status does not wipe the note out.
    Edit(window, kIdcPeriod).setText(QStringLiteral("200"));
    QTest::mouseClick(&window.ApplyButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor(
        [&] {
            window.LookNow();
            return window.StatusText().startsWith("Polling with");
        },
        kLongWaitMs));
    EXPECT_EQ(window.StatusText().toStdString(), "Polling with the new settings." + note);

    QString shown;
    {
        ModalCloser closer([&](QWidget& box) {
            if (auto* message = qobject_cast<QMessageBox*>(&box)) {
                shown = message->text();
            }
        });
        CloseAndWait(window);
    }
    const std::string problem = "The settings were not saved: " + cause + ".";
    EXPECT_EQ(window.CloseProblem(), problem);
    EXPECT_EQ(shown.toStdString(), problem + " The window closes without them.");
}

TEST_F(MonitorWindowTest, TheNoteGoesOnceASaveSucceeds)
{
    const std::string blocker = unit.Ports().File("blocker");
    std::ofstream(blocker) << "";
    MonitorWindow window(blocker + "/monitor.ini");
    QTest::mouseClick(&window.ApplyButton(), Qt::LeftButton);
    EXPECT_TRUE(window.StatusText().contains("(settings not saved: ")) << window.StatusText().toStdString();
    ASSERT_EQ(::unlink(blocker.c_str()), 0);
    QTest::mouseClick(&window.ApplyButton(), Qt::LeftButton);
    EXPECT_EQ(window.StatusText(), "Not connected.");
    window.close();
    EXPECT_EQ(window.CloseProblem(), "");
}

TEST_F(MonitorWindowTest, ARefusedInputStartsNothing)
{
    MonitorWindow window(SettingsFile());
    Edit(window, kIdcWindow).setText(QStringLiteral("0"));
    QString shown;
    {
        ModalCloser closer([&](QWidget& box) {
            if (auto* message = qobject_cast<QMessageBox*>(&box)) {
                shown = message->text();
            }
        });
        window.ConnectTo(kUnitPort);
    }
    EXPECT_EQ(shown.toStdString(), "'Window' must be between 1 and 100000.");
    EXPECT_FALSE(window.Session().Busy());
    EXPECT_FALSE(window.Session().Connected());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(SettingsFile())));
}

TEST_F(MonitorWindowTest, ApplyRestartsTheWorkerWithTheNewSettings)
{
    MonitorWindow window(SettingsFile());
    ASSERT_NO_FATAL_FAILURE(ConnectUntilSamples(window, 3, 100));
    window.ReadingBox(Reading::Ite).setChecked(false);
    window.ReadingBox(Reading::R).setChecked(false);
    window.ReadingBox(Reading::V).setChecked(false);
    QTest::mouseClick(&window.ApplyButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor(
        [&] {
            window.LookNow();
            return window.StatusText() == "Polling with the new settings.";
        },
        kLongWaitMs))
        << window.StatusText().toStdString();
    unit.Sim().ClearTranscript();
    const std::size_t before = window.Samples().size();
    ASSERT_TRUE(WaitForSamples(window, before + 3));
    // Only T is asked now.
    const std::string sent = TranscriptEndingWith(unit.Sim(), ":TEC:T?\r\n");
    EXPECT_EQ(sent.find(":TEC:V?"), std::string::npos) << sent;
    EXPECT_EQ(sent.find(":TEC:ITE?"), std::string::npos) << sent;
    CloseAndWait(window);
}

// The window's thread held up (a slow paint, a modal loop) while the worker goes on: every
// cycle still becomes a sample, so the plot and the export hold what the statistics count.
TEST_F(MonitorWindowTest, EveryCycleTheStatisticsCountIsASampleHoweverLongTheWindowWasBusy)
{
    MonitorWindow window(SettingsFile());
    window.show();
    ASSERT_NO_FATAL_FAILURE(ConnectUntilSamples(window, 2, 50));
    const std::size_t before = window.Samples().size();
    // No look while this thread sleeps; the worker makes several cycles meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    window.LookNow();
    const std::size_t taken = window.Samples().size();
    EXPECT_GE(taken, before + 4) << "the worker did not go on while the window slept";
    for (const ReadingInfo& info : kReadings) {
        SCOPED_TRACE(info.name);
        const CTecInstrument::GivenReadings given = window.Session().Given(info.reading);
        window.LookNow();
        // Counted once its value is in; a sample once the whole cycle is: one cycle apart at most.
        EXPECT_LE(given.given + given.missing, window.Samples().size() + 1);
        EXPECT_GE(given.given + given.missing, taken);
    }
    // Taken up to the worker's last moments, each cycle once, in order.
    const std::uint64_t polled = window.Session().Given(Reading::V).given;
    ASSERT_NO_FATAL_FAILURE(DisconnectWindow(window));
    const std::vector<SessionSample>& samples = window.Samples();
    EXPECT_GE(samples.size(), polled);
    for (std::size_t k = 1; k < samples.size(); ++k) {
        EXPECT_EQ(samples[k].cycle.cycle, samples[k - 1].cycle.cycle + 1);
    }
    CloseAndWait(window);
}

// Zoomed in between two samples, paused: each strip draws the line between them across
// the view rather than saying it has no value there.
TEST_F(MonitorWindowTest, AZoomedViewDrawsTheLinesThatCrossItsEdges)
{
    MonitorWindow window(SettingsFile());
    Edit(window, kIdcSpan).setText(QStringLiteral("1"));
    window.show();
    ASSERT_NO_FATAL_FAILURE(ConnectUntilSamples(window, 4, 2000));
    window.LookNow();
    QTest::mouseClick(&window.PauseButton(), Qt::LeftButton);
    StripChart& plot = window.Plot();
    const std::vector<SessionSample>& samples = window.Samples();
    const double mid = (samples[1].elapsedMs + samples[2].elapsedMs) / 2000.0;
    for (int notch = 0; notch < 40 && plot.View().Width() > kNarrowestZoomS; ++notch) {
        SendWheel(plot, QPoint(XOfTime(plot, mid), plot.StripArea(Reading::T).center().y()), 1);
    }
    const TimeRange view = plot.View();
    ASSERT_LT(view.Width(), (samples[2].elapsedMs - samples[1].elapsedMs) / 1000.0);
    ASSERT_TRUE(SamplesWithin(samples, view.from, view.to).empty()) << view.from << " to " << view.to;
    for (const ReadingInfo& info : kReadings) {
        SCOPED_TRACE(info.name);
        EXPECT_EQ(plot.StripNote(info.reading).toStdString(), "");
        const ReducedCurve curve = plot.Curve(info.reading);
        EXPECT_TRUE(curve.enters.has_value() && curve.leaves.has_value());
    }
    if (const char* shots = std::getenv("MOLVEX_SHOT_DIR")) {
        plot.grab().save(QString::fromUtf8(shots) + QStringLiteral("/zoomed-between-samples.png"));
    }
    CloseAndWait(window);
}

TEST_F(MonitorWindowTest, ExportsHoldTheSessionsSamplesAndThePlot)
{
    MonitorWindow window(SettingsFile());
    window.show();
    ASSERT_NO_FATAL_FAILURE(ConnectUntilSamples(window, 5));
    window.LookNow();
    std::string error;
    const std::string csv = unit.Ports().File("out.csv");
    ASSERT_TRUE(window.ExportCsv(csv, &error)) << error;
    std::ifstream in(csv);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "time_s,ite,r,t,v");
    std::size_t lines = 0;
    while (std::getline(in, line)) {
        ASSERT_LT(lines, window.Samples().size());
        const SessionSample& sample = window.Samples()[lines];
        EXPECT_EQ(line, monitor::MonitorCsvLine(sample.elapsedMs, sample.cycle,
                                                {Reading::Ite, Reading::R, Reading::T, Reading::V}));
        ++lines;
    }
    EXPECT_EQ(lines, window.Samples().size());

    const std::string png = unit.Ports().File("out.png");
    ASSERT_TRUE(window.ExportPng(png, &error)) << error;
    const QImage image(QString::fromStdString(png));
    EXPECT_EQ(image.size(), window.Plot().size());

    EXPECT_FALSE(window.ExportCsv(unit.Ports().File("no/such/folder/out.csv"), &error));
    EXPECT_FALSE(error.empty());
    CloseAndWait(window);
}

TEST_F(MonitorWindowTest, ClosingStopsTheWorkerAndReleasesTheUnit)
{
    MonitorWindow window(SettingsFile());
    window.show();
    ASSERT_NO_FATAL_FAILURE(ConnectUntilSamples(window, 2));
    window.close();
    // The window stays until the unit is released.
    EXPECT_TRUE(window.isVisible());
    ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }, kLongWaitMs)) << window.StatusText().toStdString();
    EXPECT_FALSE(window.Session().WorkerRunning());
    EXPECT_FALSE(window.Session().Connected());
    const std::string sent = TranscriptEndingWith(unit.Sim(), "LOCAL\r\n");
    EXPECT_EQ(sent.substr(sent.size() - 7), "LOCAL\r\n") << sent;
    // Nothing was asked after LOCAL: the worker had ended before it.
    EXPECT_EQ(unit.Sim().CountReceived("LOCAL"), 1);
}

TEST_F(MonitorWindowTest, ClosingWhileConnectingToASilentUnitStopsPromptly)
{
    k410sim::SimOptions options = unit.Sim().Options();
    options.silent = true;
    unit.Sim().SetOptions(options);
    MonitorWindow window(SettingsFile());
    window.show();
    window.ConnectTo(kUnitPort);
    ASSERT_TRUE(window.Session().Busy());
    window.close();
    ASSERT_TRUE(WaitFor([&] { return !window.isVisible(); }, kLongWaitMs)) << window.StatusText().toStdString();
    EXPECT_FALSE(window.Session().Connected());
}

// The window as the user sees it, saved beside the tests for a person to look at: each
// scene also checks the one thing it is there to show.
class MonitorSceneTest : public MonitorWindowTest {
protected:
    MonitorSceneTest() { window.resize(1000, 700); }

    void Save(const char* name)
    {
        window.LookNow();
        QApplication::processEvents();
        const QString path = QStringLiteral(MOLVEX_SCREENSHOT_DIR "/k410-monitor-%1.png").arg(QString::fromUtf8(name));
        EXPECT_TRUE(window.grab().save(path)) << path.toStdString();
    }

    MonitorWindow window{SettingsFile()};
};

TEST_F(MonitorSceneTest, AFreshSession)
{
    window.show();
    ConnectWindow(window);
    ASSERT_TRUE(WaitFor(
        [&] {
            window.LookNow();
            return !window.Samples().empty() && window.Samples().back().elapsedMs >= 5000;
        },
        kLongWaitMs));
    Save("fresh");
    EXPECT_EQ(window.Plot().View(), (TimeRange{0.0, kShortestViewS}));
    CloseAndWait(window);
}

TEST_F(MonitorSceneTest, AFullPlot)
{
    window.show();
    ASSERT_NO_FATAL_FAILURE(ConnectUntilSamples(window, 2));
    window.SeedHistory(History(window.Samples().front(), 330, 100));
    Save("full");
    EXPECT_DOUBLE_EQ(window.Plot().View().Width(), 300.0);
    CloseAndWait(window);
}

TEST_F(MonitorSceneTest, APausedViewWithTheCursor)
{
    window.show();
    ASSERT_NO_FATAL_FAILURE(ConnectUntilSamples(window, 2));
    window.SeedHistory(History(window.Samples().front(), 90, 100));
    window.LookNow();
    window.PauseButton().click();
    StripChart& plot = window.Plot();
    SendWheel(plot, QPoint(XOfTime(plot, 60.0), plot.StripArea(Reading::T).center().y()), 3);
    SendMouse(plot, QEvent::MouseMove, QPoint(XOfTime(plot, 58.0), plot.StripArea(Reading::T).center().y()),
              Qt::NoButton);
    Save("paused");
    EXPECT_EQ(plot.CursorReadout().size(), 5);
    CloseAndWait(window);
}

TEST_F(MonitorSceneTest, ASessionWithMissingReadings)
{
    window.show();
    ConnectWindow(window);
    ASSERT_TRUE(WaitFor(
        [&] {
            window.LookNow();
            return GivenCount(window, Reading::T) >= 20;
        },
        kLongWaitMs));
    k410sim::SimOptions options = unit.Sim().Options();
    options.readingText = "--";
    unit.Sim().SetOptions(options);
    const std::size_t missingFrom = window.Samples().size();
    ASSERT_TRUE(WaitForSamples(window, missingFrom + 12));
    options.readingText.reset();
    unit.Sim().SetOptions(options);
    ASSERT_TRUE(WaitFor(
        [&] {
            window.LookNow();
            return GivenCount(window, Reading::T) >= missingFrom + 12;
        },
        kLongWaitMs));
    Save("missing");
    EXPECT_GE(CurveRuns(window, Reading::T), 2);
    CloseAndWait(window);
}

TEST_F(MonitorSceneTest, ALostUnit)
{
    window.show();
    ASSERT_NO_FATAL_FAILURE(ConnectUntilSamples(window, 30));
    unit.Sim().Stop();
    ASSERT_TRUE(WaitFor(
        [&] {
            const bool ended = !window.Session().Connected() && !window.Session().Busy();
            window.LookNow();
            return ended;
        },
        kLongWaitMs));
    Save("lost");
    EXPECT_TRUE(window.StatusText().startsWith("Lost the K410")) << window.StatusText().toStdString();
}

// `words` are the arguments without the program name. Port 0 stands both for no port given and for
// a refused one, so `error` is needed to tell them apart.
struct CommandLineCase {
    std::vector<std::string> words;
    int port;
    bool error;
};

class GuiCommandLineTest : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(GuiCommandLineTest, ThePortIsANumberOrACOMName)
{
    std::vector<std::string> words = GetParam().words;
    // The name goes in before the pointers are taken: inserting moves the strings, and pointers
    // taken earlier would no longer be valid.
    words.insert(words.begin(), "k410-monitor-gui");
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    const GuiCommandLine line = ParseGuiCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.port, GetParam().port);
    EXPECT_EQ(!line.error.empty(), GetParam().error) << line.error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GuiCommandLineTest,
    ::testing::Values(CommandLineCase{{}, 0, false}, CommandLineCase{{"--port", "7"}, 7, false},
                      CommandLineCase{{"--port", "COM12"}, 12, false}, CommandLineCase{{"--port=com3"}, 3, false},
                      CommandLineCase{{"-p", "255"}, 255, false}, CommandLineCase{{"--port", "256"}, 0, true},
                      CommandLineCase{{"--port", "COMx"}, 0, true}, CommandLineCase{{"--port"}, 0, true}),
    [](const auto& testCase) { return "Case" + std::to_string(testCase.index); });

} // namespace
} // namespace molvex::monitor
