// The tool's command set against the simulated unit, which keeps its own table of what
// it understands: a text added to one and not the other shows here.

#include <gtest/gtest.h>

#include <string>

#include "instrument/command_set.h"
#include "instrument/tec_instrument.h"
#include "tests/support/connected_link.h"

namespace molvex {
namespace {

using CommandSetTest = testing::ConnectedLinkTest;

TEST_F(CommandSetTest, EveryFixedTextIsOneTheUnitKnows)
{
    const std::string noError = "0,\"No error\"";
    for (const CommandRow& row : kCommandSet) {
        const std::string_view shown = ShownText(row.command);
        SCOPED_TRACE(std::string(shown));
        if (row.answered) {
            const std::string answer = link.Query(row.command);
            // A text that ends in the error query is answered with the state its own
            // commands left.
            if (shown.ends_with("ERR?")) {
                EXPECT_EQ(answer, noError);
            } else {
                EXPECT_NE(answer, "") << "a query the unit did not answer";
            }
        } else {
            EXPECT_TRUE(link.Command(row.command));
            EXPECT_EQ(link.ReadLine(200), "") << "a command the unit answered";
        }
        EXPECT_EQ(link.Query("ERR?\r\n", kExchangeTimeoutMs), noError);
    }
}

} // namespace
} // namespace molvex
