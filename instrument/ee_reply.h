#pragma once
// Decoding of an EE read reply: one line of two hexadecimal digits per cell.

#include <cstdint>
#include <span>
#include <string_view>

namespace molvex {

// Stores the cells of `reply` into `cells` when the reply is exactly two hexadecimal
// digits (either case) per cell; otherwise returns false and leaves `cells` untouched.
// A reply of the right length holding anything else (a sign, a blank, "ZZ") is
// refused rather than decoded as some value: a wrong value would look like a cell
// that already holds what it should.
bool DecodeEeReply(std::string_view reply, std::span<std::uint8_t> cells);

} // namespace molvex
