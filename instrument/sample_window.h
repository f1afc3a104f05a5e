#pragma once
// The most recent samples of one reading, oldest first, up to a capacity, with the
// statistics the link's averaged readings and the monitor's summary are made of.

#include <cstdint>
#include <memory>

namespace molvex {

class CSampleWindow {
public:
    // Throws std::invalid_argument for a negative capacity.
    explicit CSampleWindow(std::int32_t capacity);
    CSampleWindow(const CSampleWindow& other);
    CSampleWindow& operator=(const CSampleWindow& other);
    // The moved-from window is left empty, with its capacity, and usable.
    CSampleWindow(CSampleWindow&& other) noexcept;
    CSampleWindow& operator=(CSampleWindow&& other) noexcept;
    ~CSampleWindow() = default;

    // When full, the oldest sample makes room. Throws std::invalid_argument with capacity 0.
    void AddSample(double value);
    double GetMean() const;
    double GetMin() const; // 1e199 when empty
    double GetMax() const; // -1e199 when empty
    double GetLast() const;
    double GetFirst() const;
    double GetStdDev() const; // population deviation
    void Clear();
    // Lowering it keeps the oldest samples, padding with zeros up to the new capacity.
    // Throws std::invalid_argument for a negative capacity and then changes nothing.
    void SetCapacity(std::int32_t capacity);

    std::int32_t GetCount() const { return m_count; }
    std::int32_t GetCapacity() const { return m_capacity; }
    // Elements the storage has room for: it grows in steps, never per sample.
    std::int32_t GetRoom() const { return m_room; }
    double At(std::int32_t position) const;

private:
    // Sets the count, growing the storage in steps; new samples are 0.
    void SetCount(std::int32_t count);

    std::unique_ptr<double[]> m_samples;
    std::int32_t m_count = 0;
    std::int32_t m_room = 0;
    std::int32_t m_capacity;
};

} // namespace molvex
