/*
 * Checks how LineAssembler splits a byte stream into lines of bounded length. The table cases go
 * through Frame, which calls Finish after each Ended and once more at the close. The two tests at
 * the end call Take and Finish by hand, since they turn on what a cut line leaves behind after
 * Finish.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "serial/line_assembler.h"

namespace molvex {
namespace {

struct FramingCase {
    const char* name;
    std::string bytes;
    bool lfEndsLine;
    std::vector<std::string> lines; // every line handed out, the unended remainder last
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const FramingCase& c, std::ostream* os)
{
    *os << c.name;
}

// Feeds the bytes, handing out a line at each end and what is left at the close.
std::vector<std::string> Frame(const std::string& bytes, bool lfEndsLine)
{
    // The table's texts are built around this bound: "abcd" just fits, "abcdefgh" comes out as
    // "abcd".
    LineAssembler assembler(4);
    std::vector<std::string> lines;
    for (const char c : bytes) {
        if (assembler.Take(c, lfEndsLine) == LineAssembler::Step::Ended) {
            lines.push_back(assembler.Finish());
        }
    }
    // Runs even with nothing left, so input that stops at a line end expects a last "".
    lines.push_back(assembler.Finish());
    return lines;
}

class LineAssemblerTest : public ::testing::TestWithParam<FramingCase> {};

TEST_P(LineAssemblerTest, Lines)
{
    EXPECT_EQ(Frame(GetParam().bytes, GetParam().lfEndsLine), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Framing, LineAssemblerTest,
    ::testing::Values(FramingCase{"CrEndsLineFeedDropped", "ab\r\ncd\r", false, {"ab", "cd", ""}},
                      FramingCase{"LineFeedEndsWhenAsked", "ab\ncd\r", true, {"ab", "cd", ""}},
                      FramingCase{"LineAtTheBoundIsWhole", "abcd\ref\r", false, {"abcd", "ef", ""}},
                      FramingCase{"OverlongLineIsCut", "abcdefgh\rij\r", false, {"abcd", "ij", ""}},
                      FramingCase{"UnendedRemainder", "ab\rcd", false, {"ab", "cd"}},
                      FramingCase{"CutRemainderAtTheClose", "abcdef", false, {"abcd"}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(LineAssemblerCutTest, RestOfACutLineIsDroppedAcrossFinish)
{
    LineAssembler assembler(4);
    for (const char c : std::string("abcdef")) {
        EXPECT_EQ(assembler.Take(c, false), LineAssembler::Step::Kept);
    }
    EXPECT_EQ(assembler.Finish(), "abcd");
    // The tail and the end of the cut line end nothing; the next line is whole.
    for (const char c : std::string("gh")) {
        EXPECT_EQ(assembler.Take(c, false), LineAssembler::Step::Kept);
    }
    // Skipped, not Ended: "abcd" is already handed out, and a loop like Frame's would deliver an
    // extra line.
    EXPECT_EQ(assembler.Take('\r', false), LineAssembler::Step::Skipped);
    for (const char c : std::string("ok")) {
        EXPECT_EQ(assembler.Take(c, false), LineAssembler::Step::Kept);
    }
    EXPECT_EQ(assembler.Take('\r', false), LineAssembler::Step::Ended);
    EXPECT_EQ(assembler.Finish(), "ok");
}

TEST(LineAssemblerCutTest, ClearForgetsTheCutLine)
{
    LineAssembler assembler(2);
    for (const char c : std::string("abc")) {
        assembler.Take(c, false);
    }
    assembler.Finish();
    // Without this, x would count as the tail of "abc" and the carriage return would give Skipped.
    assembler.Clear();
    assembler.Take('x', false);
    EXPECT_EQ(assembler.Take('\r', false), LineAssembler::Step::Ended);
    EXPECT_EQ(assembler.Finish(), "x");
}

} // namespace
} // namespace molvex
