// Reply-line framing: any byte stream gives lines that hold no line end and never
// exceed the bound.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "serial/line_assembler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const bool lfEndsLine = (data[0] & 1) != 0;
    // A small bound as well as the real one, so that cutting is reached often.
    const std::size_t bound = (data[0] & 2) != 0 ? 8 : molvex::kMaxReplyLineLength;
    molvex::LineAssembler assembler(bound);
    const auto check = [&](const std::string& line) {
        if (line.size() > bound || line.find_first_of("\r\n") != std::string::npos) {
            std::abort();
        }
    };
    for (std::size_t i = 1; i < size; ++i) {
        if (assembler.Take(static_cast<char>(data[i]), lfEndsLine) == molvex::LineAssembler::Step::Ended) {
            check(assembler.Finish());
        } else if (data[i] == 0xFF) {
            check(assembler.Finish()); // a time-out in the middle of a line
        }
    }
    check(assembler.Finish());
    return 0;
}
