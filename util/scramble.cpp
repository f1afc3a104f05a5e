/*
 * Shifts each byte by an amount that depends only on its position, so the same loop run in the
 * opposite direction restores the text.
 */
#include "util/scramble.h"

#include <cstddef>

namespace molvex::util {
namespace {

constexpr int kOffset = 23;
constexpr std::size_t kPeriod = 17;

std::string Shift(const std::string& text, int direction)
{
    std::string shifted = text;
    for (std::size_t i = 0; i < shifted.size(); ++i) {
        const int amount = kOffset - static_cast<int>(i % kPeriod);
        // The mask wraps both ways: at index 0, 250 + 23 = 273 becomes 17, and 17 - 23 = -6
        // becomes 250.
        const int code = static_cast<unsigned char>(shifted[i]) + direction * amount;
        shifted[i] = static_cast<char>(static_cast<unsigned char>(code & 0xFF));
    }
    return shifted;
}

} // namespace

std::string ScrambleText(const std::string& text)
{
    return Shift(text, 1);
}

std::string UnscrambleText(const std::string& text)
{
    return Shift(text, -1);
}

} // namespace molvex::util
