#pragma once
// UTF-8 checked, counted and turned into UTF-16 bytes and back: what a settings file an
// editor wrote in either form needs, on every system.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace molvex::util {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsUtf8(std::string_view text);

// The code points of well-formed UTF-8 `text`.
std::size_t CodePointCount(std::string_view text);

// UTF-16 bytes (without a byte-order mark) in UTF-8; nullopt when they are not UTF-16: an
// odd count of bytes or a lone surrogate.
std::optional<std::string> Utf8FromUtf16Bytes(std::string_view bytes, bool bigEndian);

// Well-formed UTF-8 `text` as UTF-16 bytes, without a byte-order mark.
std::string Utf16BytesFromUtf8(std::string_view text, bool bigEndian);

} // namespace molvex::util
