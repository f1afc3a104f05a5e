#pragma once
// A profile file's text, read whole as its editor wrote it: UTF-8 with or without a
// byte-order mark, or UTF-16 of either byte order with its mark.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace molvex::util {

// A settings file is a few hundred bytes; one far bigger is not one.
inline constexpr std::size_t kMaxProfileFileBytes = 1U << 20U;

// How a file's text is stored, so that a write can keep it so.
enum class ProfileEncoding { Utf8, Utf8Bom, Utf16Le, Utf16Be };

// The text of a file's bytes in UTF-8 (its byte-order mark dropped), and how it was
// stored; nullopt with why not in `why` when the bytes are not text: a NUL byte (binary
// data, or UTF-16 without its mark), or UTF-16 that is not whole. Bytes that are not UTF-8
// in a file without a mark are kept as they are: only the values that are used are judged.
std::optional<std::string> ProfileTextOfBytes(std::string_view bytes, ProfileEncoding* encoding, std::string* why);

// The way back, with the byte-order mark `encoding` has.
std::string ProfileBytesOfText(std::string_view text, ProfileEncoding encoding);

// The file's text; an absent file reads as empty. False, with the reason (naming the file)
// in `error`, when it exists but cannot be read, is not a regular file (a FIFO is refused
// at once, never waited on), holds more than kMaxProfileFileBytes or is not text.
bool ReadProfileFile(const std::string& path, std::string& text, std::string* error,
                     ProfileEncoding* encoding = nullptr);

} // namespace molvex::util
