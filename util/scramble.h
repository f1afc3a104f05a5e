#pragma once
// A reversible per-character shift that keeps casual readers off a stored text. It is
// not encryption.

#include <string>

namespace molvex::util {

// Character i moves by (offset - i mod period); codes wrap around at 8 bits and the
// length is kept, embedded zero bytes included.
std::string ScrambleText(const std::string& text);
std::string UnscrambleText(const std::string& text);

} // namespace molvex::util
