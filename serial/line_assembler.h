#pragma once
// Reply lines put together from received bytes, one byte at a time, with a bound on
// their length: a unit never sends a line anywhere near it, so what goes past it is
// noise and is dropped up to the line's end rather than held.

#include <cstddef>
#include <string>

namespace molvex {

// Longer than any reply a unit sends (an EE chunk reply is 64 characters).
inline constexpr std::size_t kMaxReplyLineLength = 4096;

class LineAssembler {
public:
    enum class Step {
        Kept,    // the byte was taken (or dropped past the bound); the line goes on
        Skipped, // a line feed that does not end lines
        Ended,   // the line is complete
    };

    explicit LineAssembler(std::size_t maxLength = kMaxReplyLineLength) : maxLength_(maxLength) {}

    Step Take(char byte, bool lfEndsLine);
    // The line so far, and a fresh start. A line cut at the bound whose end has not come
    // yet keeps its rest dropped, so that the tail never shows up as a line of its own.
    std::string Finish();
    // Forgets everything, the dropping of a cut line's rest included (the input was discarded).
    void Clear();

    bool DroppingRest() const { return dropping_; }

private:
    std::size_t maxLength_;
    std::string line_;
    bool dropping_ = false;  // the line reached its bound; bytes until its end are dropped
    bool restOfCut_ = false; // a finished call left a cut line's rest to drop
};

} // namespace molvex
