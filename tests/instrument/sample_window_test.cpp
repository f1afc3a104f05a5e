/*
 * Checks a window that holds samples up to a capacity, drops the oldest when full, and gives
 * statistics over what is left. The cases add samples one at a time, then resize, clear or move
 * the window and compare its contents, oldest first. Several add samples again afterwards, since
 * the stored samples, their room and the statistics must still agree after such a change.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <vector>

#include "instrument/sample_window.h"

namespace molvex {
namespace {

// Position 0 is the oldest sample, so comparing with this result checks the order as well.
std::vector<double> Samples(const CSampleWindow& w)
{
    std::vector<double> out;
    for (std::int32_t i = 0; i < w.GetCount(); ++i) {
        out.push_back(w.At(i));
    }
    return out;
}

CSampleWindow Filled(std::int32_t capacity, std::initializer_list<double> values)
{
    CSampleWindow w(capacity);
    for (const double v : values) {
        w.AddSample(v);
    }
    return w;
}

TEST(SampleWindow, EmptyWindowGivesItsStartingValues)
{
    const CSampleWindow w(10);
    EXPECT_EQ(w.GetCount(), 0);
    EXPECT_EQ(w.GetMean(), 0.0);
    EXPECT_EQ(w.GetLast(), 0.0);
    EXPECT_EQ(w.GetFirst(), 0.0);
    EXPECT_EQ(w.GetStdDev(), 0.0);
    EXPECT_EQ(w.GetMin(), 1e199);
    EXPECT_EQ(w.GetMax(), -1e199);
}

TEST(SampleWindow, FullWindowDropsTheOldest)
{
    // Twelve samples in ten places push out 1 and 2: the mean is 75 / 10, and the minimum must
    // rise to 3.
    CSampleWindow w(10);
    for (int i = 1; i <= 12; ++i) {
        w.AddSample(i);
    }
    EXPECT_EQ(Samples(w), (std::vector<double>{3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(w.GetFirst(), 3.0);
    EXPECT_EQ(w.GetLast(), 12.0);
    EXPECT_EQ(w.GetMean(), 7.5);
    EXPECT_EQ(w.GetMin(), 3.0);
    EXPECT_EQ(w.GetMax(), 12.0);
}

TEST(SampleWindow, PopulationDeviation)
{
    // The mean is 5 and the squared distances add up to 32; divided by the count, 32 / 8 = 4,
    // whose root is 2. Dividing by 7 would give more.
    EXPECT_EQ(Filled(10, {2, 4, 4, 4, 5, 5, 7, 9}).GetStdDev(), 2.0);
    EXPECT_EQ(Filled(10, {42.5}).GetStdDev(), 0.0);
}

TEST(SampleWindow, MinAndMaxStartFromTheirBounds)
{
    // Both samples lie beyond the starting bound, so the bound itself comes back.
    EXPECT_EQ(Filled(4, {2e199, 3e199}).GetMin(), 1e199);
    EXPECT_EQ(Filled(4, {-2e199, -3e199}).GetMax(), -1e199);
    // A NaN takes the running value and the next sample replaces it.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(Filled(4, {1, nan, 5}).GetMin(), 5.0);
    EXPECT_TRUE(std::isnan(Filled(4, {1, 5, nan}).GetMax()));
}

struct CapacityCase {
    const char* name;
    int samples;  // 1, 2, ... added to a window of capacity 10
    int capacity; // then given to SetCapacity
    std::vector<double> left;
    std::vector<double> afterOneMore; // after adding 100
};

TEST(SampleWindow, SetCapacity)
{
    // Lowering the capacity keeps the oldest samples: eight cut to five leave 1 to 5. With fewer
    // samples than the new capacity, zeros fill the window and count as samples, so the next one
    // added pushes out the 1. Raising it adds no zeros.
    const CapacityCase cases[] = {
        {"down, more samples", 8, 5, {1, 2, 3, 4, 5}, {2, 3, 4, 5, 100}},
        {"down, fewer samples", 3, 5, {1, 2, 3, 0, 0}, {2, 3, 0, 0, 100}},
        {"same", 10, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {2, 3, 4, 5, 6, 7, 8, 9, 10, 100}},
        {"up, full", 10, 11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 100}},
        {"to zero", 4, 0, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CSampleWindow w(10);
        for (int i = 1; i <= c.samples; ++i) {
            w.AddSample(i);
        }
        w.SetCapacity(c.capacity);
        EXPECT_EQ(w.GetCapacity(), c.capacity);
        EXPECT_EQ(Samples(w), c.left);
        // A window of capacity 0 throws on a new sample, so that row ends here.
        if (c.capacity > 0) {
            w.AddSample(100);
            EXPECT_EQ(Samples(w), c.afterOneMore);
        }
    }
}

TEST(SampleWindow, RaisedCapacityFillsBeforeShifting)
{
    CSampleWindow w(10);
    for (int i = 1; i <= 10; ++i) {
        w.AddSample(i);
    }
    w.SetCapacity(20);
    for (int i = 11; i <= 20; ++i) {
        w.AddSample(i);
    }
    EXPECT_EQ(w.GetCount(), 20);
    EXPECT_EQ(w.GetFirst(), 1.0);
    w.AddSample(21);
    EXPECT_EQ(w.GetFirst(), 2.0);
    EXPECT_EQ(w.GetLast(), 21.0);
}

TEST(SampleWindow, ClearKeepsTheCapacity)
{
    CSampleWindow w = Filled(3, {1, 2, 3});
    w.Clear();
    EXPECT_EQ(w.GetCount(), 0);
    // Clear gives up the storage too, not just the samples.
    EXPECT_EQ(w.GetRoom(), 0);
    EXPECT_EQ(w.GetCapacity(), 3);
    w.AddSample(7);
    EXPECT_EQ(Samples(w), std::vector<double>{7});
}

TEST(SampleWindow, StorageGrowsInSteps)
{
    CSampleWindow w(10);
    std::vector<std::int32_t> rooms;
    for (int i = 0; i < 30; ++i) {
        w.AddSample(i);
        if (rooms.empty() || rooms.back() != w.GetRoom()) {
            rooms.push_back(w.GetRoom());
        }
    }
    // Room starts at 1 and grows by 4 when used up. It may pass the capacity, 13 for ten samples,
    // and stays there because a full window shifts instead of growing.
    EXPECT_EQ(rooms, (std::vector<std::int32_t>{1, 5, 9, 13}));

    // An eighth of the count once that is more than four.
    CSampleWindow big(100);
    for (int i = 0; i < 42; ++i) {
        big.AddSample(i);
    }
    EXPECT_EQ(big.GetRoom(), 46); // 37, 41, then 41 + 41 / 8
}

// What is moved out of leaves an empty window of the same capacity that takes samples again.
TEST(SampleWindow, AMovedFromWindowIsEmptyAndUsable)
{
    CSampleWindow from = Filled(3, {1, 2, 3});
    const CSampleWindow to(std::move(from));
    CSampleWindow assigned(5);
    assigned = Filled(4, {7, 8});
    CSampleWindow source = Filled(2, {5, 6});
    assigned = std::move(source);
    EXPECT_EQ(Samples(to), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(Samples(assigned), (std::vector<double>{5, 6}));
    // Move assignment takes over the source's capacity: 2, not the 5 or 4 this window had before.
    EXPECT_EQ(assigned.GetCapacity(), 2);
    // NOLINTNEXTLINE(bugprone-use-after-move): the point of the test
    for (CSampleWindow* moved : {&from, &source}) {
        EXPECT_EQ(moved->GetCount(), 0);
        EXPECT_EQ(moved->GetMean(), 0.0);
        EXPECT_EQ(moved->GetStdDev(), 0.0);
        EXPECT_EQ(moved->GetMin(), 1e199);
        moved->AddSample(4.0);
        moved->AddSample(6.0);
        EXPECT_EQ(moved->GetMean(), 5.0);
    }
    EXPECT_EQ(from.GetCapacity(), 3);
}

TEST(SampleWindow, BadPositionsThrowAndChangeNothing)
{
    CSampleWindow none(0);
    EXPECT_THROW(none.AddSample(1.0), std::invalid_argument);
    EXPECT_EQ(none.GetCount(), 0);

    CSampleWindow w = Filled(10, {1, 2});
    // A refused call must leave capacity and samples as they were. Position 2 is one past the last
    // sample.
    EXPECT_THROW(w.SetCapacity(-1), std::invalid_argument);
    EXPECT_EQ(w.GetCapacity(), 10);
    EXPECT_EQ(Samples(w), (std::vector<double>{1, 2}));
    EXPECT_THROW(w.At(2), std::invalid_argument);
    EXPECT_THROW(CSampleWindow(-1), std::invalid_argument);
}

} // namespace
} // namespace molvex
