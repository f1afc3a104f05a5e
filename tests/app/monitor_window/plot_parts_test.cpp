// The plot's own logic without a window: tick steps and their labels, the time the view
// covers while following and paused, the reduction of samples to pixel columns, and where
// a stored window placement may open.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/monitor_window/column_reduction.h"
#include "app/monitor_window/monitor_settings.h"
#include "app/monitor_window/nice_ticks.h"
#include "app/monitor_window/time_view.h"
#include "app/monitor_window/window_placement.h"
#include "tests/support/ports_directory.h"

namespace molvex::monitor {
namespace {

// Feeds plain numbers to the plot's helpers and compares the results with values worked out by
// hand, mostly from small case tables. The tick cases go through NiceTicks and then TickText, so
// the numbers and their printed form are checked together. For the curves, Sample builds the
// session, SamplesWithin cuts out the view, ReduceToColumns condenses it, and AddEdgeCrossings
// then needs both the curves and the position of the cut. The TimeView pause test is one running
// sequence in which each step starts from the range the previous one left. Only the last test
// touches the disk.
struct TicksCase {
    double low;
    double high;
    // Bounds the step rather than the number of labels: 0 to 10 with 5 gives a step of 10 / 5 = 2
    // and six labels, since both ends are multiples.
    int maxTicks;
    double step;
    int decimals;
    std::vector<std::string> labels;
};

class NiceTicksTest : public ::testing::TestWithParam<TicksCase> {};

TEST_P(NiceTicksTest, StepsAreOneTwoOrFiveTimesAPowerOfTenWithTheDecimalsTheyNeed)
{
    const TicksCase& c = GetParam();
    const AxisTicks ticks = NiceTicks(c.low, c.high, c.maxTicks);
    EXPECT_DOUBLE_EQ(ticks.step, c.step);
    EXPECT_EQ(ticks.decimals, c.decimals);
    std::vector<std::string> labels;
    for (const double v : ticks.values) {
        // A multiple of the step computed in floating point can land a hair outside the range, so
        // a millionth of a step is allowed at both ends.
        EXPECT_GE(v, c.low - ticks.step * 1e-6);
        EXPECT_LE(v, c.high + ticks.step * 1e-6);
        // Every label uses the decimals of the step, so 25 prints as "25.00" beside "24.95". The
        // cases around zero also require "0.000" with no minus sign.
        labels.push_back(TickText(v, ticks.decimals));
    }
    EXPECT_EQ(labels, c.labels);
}

// The expected steps fit the range divided by maxTicks, rounded up to one, two or five times a
// power of ten. For 0 to 1800 with 6 that is 300, rounded up to 500. For 0.1204 to 0.1296 with 3
// it is about 0.0031, rounded up to 0.005, but only 0.125 lies in range, so 0.002 is expected
// instead.
INSTANTIATE_TEST_SUITE_P(Ranges, NiceTicksTest,
                         ::testing::Values(TicksCase{0.0, 10.0, 5, 2.0, 0, {"0", "2", "4", "6", "8", "10"}},
                                           TicksCase{24.93, 25.12, 4, 0.05, 2, {"24.95", "25.00", "25.05", "25.10"}},
                                           TicksCase{9.978, 10.022, 3, 0.02, 2, {"9.98", "10.00", "10.02"}},
                                           // One multiple of the first step in range: the next smaller step gives two.
                                           TicksCase{0.1204, 0.1296, 3, 0.002, 3, {"0.122", "0.124", "0.126", "0.128"}},
                                           TicksCase{-0.0011, 0.0011, 4, 0.001, 3, {"-0.001", "0.000", "0.001"}},
                                           TicksCase{-0.3, 0.3, 3, 0.2, 1, {"-0.2", "0.0", "0.2"}},
                                           TicksCase{0.0, 1800.0, 6, 500.0, 0, {"0", "500", "1000", "1500"}},
                                           TicksCase{1.2332, 1.2358, 3, 0.001, 3, {"1.234", "1.235"}}),
                         [](const auto& testCase) { return "Case" + std::to_string(testCase.index); });

TEST(NiceTicks, AnEmptyOrUnusableRangeHasNoTicks)
{
    EXPECT_TRUE(NiceTicks(1.0, 1.0, 4).values.empty());
    EXPECT_TRUE(NiceTicks(2.0, 1.0, 4).values.empty());
    EXPECT_TRUE(NiceTicks(0.0, INFINITY, 4).values.empty());
    // NaN compares false with everything, so a plain test for low not being below high would not
    // catch it.
    EXPECT_TRUE(NiceTicks(NAN, 1.0, 4).values.empty());
}

TEST(NiceTicks, AFlatCurveGetsABandAroundIt)
{
    // Zero and 1e-7 are the hard values: padding by a share of the value alone would leave zero
    // with an empty range, and NiceTicks gives no ticks for one.
    for (const double v : {25.0, 0.0, -3.5, 1e-7}) {
        const ValueRange r = PaddedRange(v, v);
        EXPECT_LT(r.low, v);
        EXPECT_GT(r.high, v);
        EXPECT_NEAR((r.low + r.high) / 2.0, v, 1e-12);
        EXPECT_GE(NiceTicks(r.low, r.high, 4).values.size(), 2U) << v;
    }
    const ValueRange moving = PaddedRange(10.0, 20.0);
    EXPECT_LT(moving.low, 10.0);
    EXPECT_GT(moving.high, 20.0);
}

TEST(TimeView, FollowingCoversTheSessionSoFarThenScrollsWithTheNewestSample)
{
    struct Case {
        double newest;
        double span;
        TimeRange range;
    };
    // The range ends at the newest sample but is at least ten seconds wide, and it starts one span
    // earlier but never before zero. So 5 s gives 0 to 10, 42.5 s gives 0 to 42.5, and 400 s with
    // a span of 300 gives 100 to 400.
    for (const Case& c : {Case{0.0, 300.0, {0.0, 10.0}}, Case{5.0, 300.0, {0.0, 10.0}}, Case{42.5, 300.0, {0.0, 42.5}},
                          Case{300.0, 300.0, {0.0, 300.0}}, Case{400.0, 300.0, {100.0, 400.0}},
                          Case{3.0, 60.0, {0.0, 10.0}}, Case{2000.0, 1800.0, {200.0, 2000.0}}}) {
        EXPECT_EQ(TimeView::Following(c.newest, c.span), c.range) << c.newest << " of " << c.span;
    }
}

TEST(TimeView, PausedItStaysWhileSamplesComeAndZoomsAndPansWithinTheSession)
{
    TimeView view;
    // Pausing fixes the range followed at that moment, 400 - 300 = 100 up to 400. The later calls
    // pass 900 as the newest sample, and the range must not move with it.
    view.Pause(400.0, 300.0);
    EXPECT_TRUE(view.Paused());
    EXPECT_EQ(view.Range(900.0, 300.0), (TimeRange{100.0, 400.0}));

    // Zooming keeps the time under the pointer where it was on the axis.
    view.Zoom(0.5, 175.0, 900.0, 300.0);
    // The pointer at 175 is 75 s from the left edge and 225 s from the right. Halving both
    // distances gives 175 - 37.5 = 137.5 and 175 + 112.5 = 287.5.
    EXPECT_EQ(view.Range(900.0, 300.0), (TimeRange{137.5, 287.5}));
    view.Pan(-500.0, 900.0, 300.0);
    // A pan past either end of the session stops there and keeps the width of 150 s instead of
    // cutting the range short.
    EXPECT_EQ(view.Range(900.0, 300.0), (TimeRange{0.0, 150.0}));
    view.Pan(5000.0, 900.0, 300.0);
    EXPECT_EQ(view.Range(900.0, 300.0), (TimeRange{750.0, 900.0}));
    // No narrower than a second, no wider than the whole session.
    view.Zoom(1e-6, 800.0, 900.0, 300.0);
    EXPECT_DOUBLE_EQ(view.Range(900.0, 300.0).Width(), kNarrowestZoomS);
    view.Zoom(1e6, 800.0, 900.0, 300.0);
    // While paused the span of 300 is no upper limit; the whole session up to the newest sample
    // can be shown.
    EXPECT_EQ(view.Range(900.0, 300.0), (TimeRange{0.0, 900.0}));

    view.Follow();
    EXPECT_FALSE(view.Paused());
    // Following again drops the zoomed range and goes back to the span passed in: 900 - 300 = 600.
    EXPECT_EQ(view.Range(900.0, 300.0), (TimeRange{600.0, 900.0}));
    // Following, zoom and pan do nothing.
    view.Zoom(0.5, 700.0, 900.0, 300.0);
    view.Pan(-100.0, 900.0, 300.0);
    EXPECT_EQ(view.Range(900.0, 300.0), (TimeRange{600.0, 900.0}));
}

SessionSample Sample(std::uint32_t ms, std::optional<float> t)
{
    SessionSample sample;
    sample.elapsedMs = ms;
    const auto i = static_cast<std::size_t>(Reading::T);
    // A missing reading still has 0 stored as its value, so only this flag tells it from a real
    // zero. No other reading is marked here, which the check with Reading::V relies on.
    sample.cycle.given[i] = t.has_value();
    sample.cycle.values[i] = t.value_or(0.0F);
    return sample;
}

TEST(ColumnReduction, EachColumnHoldsItsLowestHighestFirstAndLastAndGapsStayGaps)
{
    // Ten pixels over ten seconds: one column a second.
    const std::vector<SessionSample> samples{Sample(0, 1.0F),
                                             Sample(300, 5.0F),
                                             Sample(600, -2.0F),
                                             Sample(900, 3.0F),          // column 0
                                             Sample(1500, 4.0F),         // column 1
                                             Sample(2500, std::nullopt), // a gap
                                             Sample(3200, 6.0F),         // column 3
                                             Sample(3400, std::nullopt),
                                             Sample(3600, 7.0F),  // a gap inside column 3
                                             Sample(9999, 8.0F)}; // the last column
    const ReducedCurve curve = ReduceToColumns(samples, Reading::T, {0.0, 10.0}, 10);
    // Only columns with a given reading are returned, here 0, 1, 3 and 9. A column's x therefore
    // has to be read from its field, not from its index.
    ASSERT_EQ(curve.columns.size(), 4U);
    const auto expect = [](const PixelColumn& c, int x, float low, float high, float first, float last, bool joins) {
        EXPECT_EQ(c.x, x);
        EXPECT_EQ(c.low, low);
        EXPECT_EQ(c.high, high);
        EXPECT_EQ(c.first, first);
        EXPECT_EQ(c.last, last);
        EXPECT_EQ(c.joinsPrevious, joins);
    };
    expect(curve.columns[0], 0, -2.0F, 5.0F, 1.0F, 3.0F, false);
    expect(curve.columns[1], 1, 4.0F, 4.0F, 4.0F, 4.0F, true);
    // The missing reading at 2500 ms breaks the line before this column. The one at 3400 ms lies
    // between two values of the same column and is absorbed in its range of 6 to 7.
    expect(curve.columns[2], 3, 6.0F, 7.0F, 6.0F, 7.0F, false);
    // Joining depends on missing readings, not on neighbouring pixels: columns 4 to 8 are empty,
    // yet no reading is missing between 3600 and 9999 ms, so the line runs on.
    expect(curve.columns[3], 9, 8.0F, 8.0F, 8.0F, 8.0F, true);
    EXPECT_EQ(curve.low, -2.0F);
    EXPECT_EQ(curve.high, 8.0F);
    // A reading never given draws nothing.
    EXPECT_TRUE(ReduceToColumns(samples, Reading::V, {0.0, 10.0}, 10).columns.empty());
}

TEST(ColumnReduction, LinesToTheSamplesOutsideAViewCrossItsEdges)
{
    // Samples two seconds apart; T missing at 8 s.
    const std::vector<SessionSample> samples{Sample(0, 0.0F),    Sample(2000, 2.0F),         Sample(4000, 4.0F),
                                             Sample(6000, 2.0F), Sample(8000, std::nullopt), Sample(10000, 5.0F)};
    const std::vector<Reading> t{Reading::T};
    struct Case {
        const char* name;
        TimeRange view;
        std::size_t columns;
        std::optional<float> enters;
        std::optional<float> leaves;
        bool drawn;
    };
    // Crossings are interpolated between the samples on either side of an edge. In the view from 3
    // to 5 s, the left edge is halfway from 2 to 4 and the right edge halfway from 4 back to 2, so
    // both are 3. An edge with no sample beyond it, or with a missing reading on either side, has
    // no crossing.
    const Case cases[] = {
        {"between two samples", {2.5, 3.5}, 0, 2.5F, 3.5F, true},
        {"around one sample", {3.0, 5.0}, 1, 3.0F, 3.0F, true},
        {"from the first sample", {0.0, 1.0}, 1, std::nullopt, 1.0F, true},
        {"into a missing reading", {6.5, 7.5}, 0, std::nullopt, std::nullopt, false},
        {"out of a missing reading", {8.5, 9.5}, 0, std::nullopt, std::nullopt, false},
        {"past the newest sample", {10.5, 11.5}, 0, std::nullopt, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::span<const SessionSample> within = SamplesWithin(samples, c.view.from, c.view.to);
        std::vector<ReducedCurve> curves = ReduceToColumns(within, t, c.view, 100);
        // Even an empty span must point to its place in the samples. For the view from 2.5 to 3.5
        // s that is index 2, from which the neighbours at 2 s and 4 s are found; a span with a
        // null pointer would break this subtraction.
        const auto first = static_cast<std::size_t>(within.data() - samples.data());
        AddEdgeCrossings(samples, first, first + within.size(), t, c.view, curves);
        const ReducedCurve& curve = curves.front();
        EXPECT_EQ(curve.columns.size(), c.columns);
        EXPECT_EQ(curve.enters, c.enters);
        EXPECT_EQ(curve.leaves, c.leaves);
        // A curve can be drawn without any column: between two samples, the two crossings alone
        // make the line.
        EXPECT_EQ(curve.Drawn(), c.drawn);
        if (c.drawn) {
            // The value axis holds the line where it crosses the edges.
            for (const std::optional<float>& edge : {c.enters, c.leaves}) {
                // In the view around one sample the only column holds 4, so the crossings at 3
                // must pull the low value down or the line would leave the axis.
                if (edge) {
                    EXPECT_LE(curve.low, *edge);
                    EXPECT_GE(curve.high, *edge);
                }
            }
        }
    }
}

TEST(ColumnReduction, ALongSpanCostsNoMoreColumnsThanThePlotIsWide)
{
    std::vector<SessionSample> samples;
    for (std::uint32_t k = 0; k < 18000; ++k) { // 30 minutes at 100 ms
        samples.push_back(Sample(k * 100, static_cast<float>(std::sin(k * 0.01))));
    }
    const ReducedCurve curve = ReduceToColumns(samples, Reading::T, {0.0, 1800.0}, 600);
    // The 18000 samples put 30 in each of the 600 columns, and the peaks must survive that.
    // Samples are 0.01 rad apart, so one lies within 0.005 rad of a peak and misses it by about
    // 0.0000125 at most, well inside the tolerance.
    EXPECT_EQ(curve.columns.size(), 600U);
    EXPECT_NEAR(curve.low, -1.0F, 1e-4);
    EXPECT_NEAR(curve.high, 1.0F, 1e-4);

    const std::span<const SessionSample> within = SamplesWithin(samples, 60.0, 120.0);
    // Both ends of the view count: 60 s at ten samples a second is 600 steps and so 601 samples.
    ASSERT_EQ(within.size(), 601U);
    EXPECT_EQ(within.front().elapsedMs, 60000U);
    EXPECT_EQ(within.back().elapsedMs, 120000U);
    EXPECT_TRUE(SamplesWithin(samples, 5000.0, 6000.0).empty());
}

TEST(WindowPlacement, AStoredPlaceIsUsedOnlyWhereTheWindowCanBeReached)
{
    const QSize least(700, 500);
    const std::vector<QRect> screens{QRect(0, 0, 1024, 768), QRect(1024, 0, 1920, 1080)};
    struct Case {
        QRect stored;
        std::optional<QRect> opened;
    };
    // The third rectangle reaches x = 1200 and y = 900 and overlaps both screens. It is fitted to
    // the first with its size kept: 1024 - 900 = 124 and 768 - 600 = 168. One below the least size
    // is refused, not enlarged.
    for (const Case& c :
         {Case{QRect(10, 20, 980, 680), QRect(10, 20, 980, 680)},
          Case{QRect(1100, 50, 1200, 900), QRect(1100, 50, 1200, 900)},
          // Half off its screen's edge: pulled back onto it.
          Case{QRect(300, 300, 900, 600), QRect(124, 168, 900, 600)},
          // Larger than the screen it is on: shrunk to it.
          Case{QRect(0, 0, 1024, 2000), QRect(0, 0, 1024, 768)},
          // On no screen (one unplugged since), or smaller than the window can be.
          Case{QRect(5000, 5000, 900, 600), std::nullopt}, Case{QRect(10, 10, 300, 200), std::nullopt}}) {
        EXPECT_EQ(FittedPlacement(c.stored, least, screens), c.opened);
    }
}

TEST(WindowPlacement, OnlyAWellFormedGeometryIsRead)
{
    const molvex::testing::PortsDirectory scratch;
    const std::string path = scratch.File("monitor.ini");
    std::string error;
    // Kept with the other settings, in one section of its own.
    WindowSettings settings;
    // The negative x must survive the round trip, because reading the text does not check it
    // against any screen; that is left to FittedPlacement.
    settings.placement = PlacementText(QRect(-8, 30, 990, 690));
    ASSERT_TRUE(SaveSettings(settings, path, &error)) << error;
    EXPECT_EQ(LoadPlacement(path), QRect(-8, 30, 990, 690));
    EXPECT_EQ(LoadSettings(path).poll.periodMs, settings.poll.periodMs);
    // Covers too few and too many numbers, trailing text, letters, an empty field, a zero or
    // negative size and an oversized width. Each must be refused as a whole, with no partly read
    // rectangle.
    for (const char* text : {"10,20,900", "10,20,900,600x", "a,b,c,d", "10,20,0,600", "10,20,900,-1", "10,20,900,600,5",
                             "10,,900,600", "10,20,999999999,600"}) {
        // The temporary stream replaces the file's contents and closes at the end of this
        // statement, so the text is on disk before LoadPlacement opens it.
        std::ofstream(path) << "[Window]\nGeometry=" << text << "\n";
        EXPECT_EQ(LoadPlacement(path), std::nullopt) << text;
    }
    EXPECT_EQ(LoadPlacement(scratch.File("missing.ini")), std::nullopt);
}

} // namespace
} // namespace molvex::monitor
