#include "instrument/sample_window.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace molvex {
namespace {

constexpr double kNoMinimum = 1e199;
constexpr double kNoMaximum = -1e199;
// Growth after the first allocation: an eighth of the count, within these bounds.
constexpr std::int32_t kMinGrowth = 4;
constexpr std::int32_t kMaxGrowth = 1024;

void CheckCapacity(std::int32_t capacity)
{
    if (capacity < 0) {
        throw std::invalid_argument("sample window capacity " + std::to_string(capacity) + " is negative");
    }
}

} // namespace

CSampleWindow::CSampleWindow(std::int32_t capacity) : m_capacity(capacity)
{
    CheckCapacity(capacity);
}

CSampleWindow::CSampleWindow(const CSampleWindow& other) : m_capacity(other.m_capacity)
{
    if (other.m_count > 0) {
        m_samples = std::make_unique<double[]>(static_cast<std::size_t>(other.m_count));
        std::copy_n(other.m_samples.get(), other.m_count, m_samples.get());
        m_count = m_room = other.m_count;
    }
}

CSampleWindow& CSampleWindow::operator=(const CSampleWindow& other)
{
    if (this != &other) {
        // The copy is built first, so a failed allocation leaves this window as it was.
        CSampleWindow copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CSampleWindow::CSampleWindow(CSampleWindow&& other) noexcept
    : m_samples(std::move(other.m_samples)),
      m_count(std::exchange(other.m_count, 0)),
      m_room(std::exchange(other.m_room, 0)),
      m_capacity(other.m_capacity)
{
}

CSampleWindow& CSampleWindow::operator=(CSampleWindow&& other) noexcept
{
    if (this != &other) {
        m_samples = std::move(other.m_samples);
        m_count = std::exchange(other.m_count, 0);
        m_room = std::exchange(other.m_room, 0);
        m_capacity = other.m_capacity;
    }
    return *this;
}

double CSampleWindow::At(std::int32_t position) const
{
    if (position < 0 || position >= m_count) {
        throw std::invalid_argument("sample position " + std::to_string(position) + " outside 0.." +
                                    std::to_string(m_count - 1));
    }
    return m_samples[static_cast<std::size_t>(position)];
}

void CSampleWindow::SetCount(std::int32_t count)
{
    if (count < 0) {
        throw std::invalid_argument("sample count " + std::to_string(count) + " is negative");
    }
    if (count > m_room) {
        std::int32_t room = count;
        if (m_samples) {
            // Room grows by at least 4: samples added one at a time take it from 1 to 5, 9 and 13,
            // even with a capacity of 10.
            const std::int32_t growth = std::clamp(m_count / 8, kMinGrowth, kMaxGrowth);
            room = std::max(m_room + growth, count);
        }
        // Allocated before anything changes, so a failure keeps the samples.
        auto samples = std::make_unique<double[]>(static_cast<std::size_t>(room));
        std::copy_n(m_samples.get(), m_count, samples.get());
        m_samples = std::move(samples);
        m_room = room;
    }
    // The range is empty when shrinking; when growing, it wipes values an earlier, larger count
    // left in the storage.
    std::fill(m_samples.get() + std::min(m_count, count), m_samples.get() + count, 0.0);
    m_count = count;
}

void CSampleWindow::AddSample(double value)
{
    if (m_count == m_capacity) {
        if (m_capacity == 0) {
            throw std::invalid_argument("a sample window of capacity 0 holds no sample");
        }
        // The ranges overlap, which std::copy permits because the destination starts first: 1, 2,
        // 3 at capacity 3 becomes 2, 3, 4 once 4 is added.
        std::copy(m_samples.get() + 1, m_samples.get() + m_count, m_samples.get());
        m_samples[static_cast<std::size_t>(m_capacity - 1)] = value;
        return;
    }
    SetCount(m_count + 1);
    m_samples[static_cast<std::size_t>(m_count - 1)] = value;
}

double CSampleWindow::GetMean() const
{
    if (m_count == 0) {
        return 0.0;
    }
    double sum = 0.0;
    for (std::int32_t i = 0; i < m_count; ++i) {
        sum += m_samples[static_cast<std::size_t>(i)];
    }
    return sum / m_count;
}

double CSampleWindow::GetMin() const
{
    double running = kNoMinimum;
    for (std::int32_t i = 0; i < m_count; ++i) {
        const double sample = m_samples[static_cast<std::size_t>(i)];
        if (!(running < sample)) {
            running = sample;
        }
    }
    return running;
}

double CSampleWindow::GetMax() const
{
    double running = kNoMaximum;
    for (std::int32_t i = 0; i < m_count; ++i) {
        const double sample = m_samples[static_cast<std::size_t>(i)];
        if (!(running > sample)) {
            running = sample;
        }
    }
    return running;
}

double CSampleWindow::GetLast() const
{
    return m_count == 0 ? 0.0 : m_samples[static_cast<std::size_t>(m_count - 1)];
}

double CSampleWindow::GetFirst() const
{
    return m_count == 0 ? 0.0 : m_samples[0];
}

double CSampleWindow::GetStdDev() const
{
    if (m_count == 0) {
        return 0.0;
    }
    const double mean = GetMean();
    double v = 0.0;
    for (std::int32_t i = 0; i < m_count; ++i) {
        v += std::pow(m_samples[static_cast<std::size_t>(i)] - mean, 2);
    }
    // Divides by the count, not one less: samples 1 and 3 have mean 2, squares summing to 2 and
    // deviation 1.
    return std::pow(v / m_count, 0.5);
}

void CSampleWindow::Clear()
{
    // With the storage gone, the next growth allocates exactly the count asked for; the capacity
    // stays.
    m_samples.reset();
    m_count = m_room = 0;
}

void CSampleWindow::SetCapacity(std::int32_t capacity)
{
    CheckCapacity(capacity);
    if (capacity < m_capacity) {
        // Runs before m_capacity changes, so a failed allocation keeps the old capacity. Lowering
        // 10 to 5 with 3 samples held gives a count of 5, the last two being 0.
        SetCount(capacity);
    }
    m_capacity = capacity;
}

} // namespace molvex
