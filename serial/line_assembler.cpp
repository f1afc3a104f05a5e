/*
 * Builds reply lines from single bytes: Take stores or drops each byte and reports a line's end,
 * and Finish hands the line out and resets for the next.
 */
#include "line_assembler.h"

namespace molvex {

LineAssembler::Step LineAssembler::Take(char byte, bool lfEndsLine)
{
    const bool ends = byte == '\r' || (byte == '\n' && lfEndsLine);
    if (restOfCut_) {
        // The tail of a line already handed out: its end ends nothing.
        if (ends) {
            restOfCut_ = false;
            return Step::Skipped;
        }
        return byte == '\n' ? Step::Skipped : Step::Kept;
    }
    if (ends) {
        dropping_ = false;
        return Step::Ended;
    }
    if (byte == '\n') {
        return Step::Skipped;
    }
    if (line_.size() < maxLength_) {
        line_.push_back(byte);
    }
    dropping_ = line_.size() >= maxLength_;
    return Step::Kept;
}

std::string LineAssembler::Finish()
{
    // With a bound of 4, Finish after "abcd" sets this and a following "ef\r" is swallowed; had
    // Take seen the end first, nothing would be left to drop.
    restOfCut_ = dropping_;
    dropping_ = false;
    std::string line;
    line.swap(line_);
    return line;
}

void LineAssembler::Clear()
{
    line_.clear();
    dropping_ = false;
    restOfCut_ = false;
}

} // namespace molvex
