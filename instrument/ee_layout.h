#pragma once
// The instrument's two EE banks and the identity texts in them, and how a value is
// laid into a bank image: little-endian integers, IEEE 754 single floats, and texts
// ended by a zero byte unless they fill their field.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace molvex::ee {

inline constexpr int kBank0Size = 404;
inline constexpr int kBank1Size = 368;

// Cells of a bank that was never downloaded hold this in image and shadow alike, so
// that only cells someone writes differ and reach the instrument. It is the erased
// state of EE, and no factory value holds it (the factory procedure refuses it in a
// serial number).
inline constexpr std::uint8_t kUnknownCell = 0xFF;

template <std::size_t N>
constexpr std::array<std::uint8_t, N> UnknownBank()
{
    std::array<std::uint8_t, N> bank{};
    bank.fill(kUnknownCell);
    return bank;
}

// Largest chunk of cells one read request asks for.
inline constexpr int kReadChunk = 32;

struct TextField {
    int bank;
    int address;
    int width;
};

inline constexpr TextField kSerialNumber{1, 208, 16};
inline constexpr TextField kModel{1, 224, 16};
inline constexpr TextField kCalDate{1, 240, 10};

inline void PutByte(std::span<std::uint8_t> image, int address, std::uint8_t value)
{
    image[static_cast<std::size_t>(address)] = value;
}

inline void PutU16(std::span<std::uint8_t> image, int address, std::uint16_t value)
{
    image[static_cast<std::size_t>(address)] = static_cast<std::uint8_t>(value & 0xFFU);
    image[static_cast<std::size_t>(address) + 1] = static_cast<std::uint8_t>(value >> 8U);
}

inline void PutFloat(std::span<std::uint8_t> image, int address, float value)
{
    static_assert(sizeof(float) == 4);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (std::size_t i = 0; i < 4; ++i) {
        image[static_cast<std::size_t>(address) + i] = static_cast<std::uint8_t>(bits >> (8U * i));
    }
}

// The text and its zero byte, within the field: a text that fills the field gets no
// zero byte, a longer one is cut at the field's end. Cells after the zero keep their bytes.
inline void PutText(std::span<std::uint8_t> image, const TextField& field, std::string_view text)
{
    const auto width = static_cast<std::size_t>(field.width);
    const auto base = static_cast<std::size_t>(field.address);
    const std::size_t n = text.size() < width ? text.size() : width;
    for (std::size_t i = 0; i < n; ++i) {
        image[base + i] = static_cast<std::uint8_t>(text[i]);
    }
    if (n < width) {
        image[base + n] = 0;
    }
}

// The field's characters up to its first zero byte (all of them when none is zero).
inline std::string_view GetText(std::span<const std::uint8_t> image, const TextField& field)
{
    const auto* begin = reinterpret_cast<const char*>(image.data()) + field.address;
    const auto width = static_cast<std::size_t>(field.width);
    std::size_t n = 0;
    while (n < width && begin[n] != '\0') {
        ++n;
    }
    return {begin, n};
}

} // namespace molvex::ee
