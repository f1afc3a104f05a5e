// The time stamp of the progress lines.

#include "app/cli/elapsed_stamp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

namespace molvex {
namespace {

TEST(ElapsedStampTest, SecondsWithMillisecondsRightAligned)
{
    const std::pair<std::uint32_t, std::string> cases[] = {
        {0, "[   0.000 s]"},
        {7, "[   0.007 s]"},
        {999, "[   0.999 s]"},
        {1000, "[   1.000 s]"},
        {1234, "[   1.234 s]"},
        {9999999, "[9999.999 s]"},
        {12345600, "[12345.600 s]"}, // past four digits the stamp widens rather than cut
        {UINT32_MAX, "[4294967.295 s]"},
    };
    for (const auto& [milliseconds, stamp] : cases) {
        EXPECT_EQ(cli::ElapsedStamp(milliseconds), stamp) << milliseconds;
    }
}

} // namespace
} // namespace molvex
