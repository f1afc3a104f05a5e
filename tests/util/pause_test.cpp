// A pause and the stop that ends it: the token's wake, and the stepped pause that a
// platform without a one-call wait uses (and a virtual clock runs).

#include <gtest/gtest.h>

#include <vector>

#include "util/cancel_token.h"
#include "util/platform.h"

namespace molvex {
namespace {

TEST(CancelTokenWake, RaisingCallsTheInstalledWakeUntilItIsTakenAway)
{
    int woken = 0;
    const CancelWake wake{[](void* count) noexcept { ++*static_cast<int*>(count); }, &woken};
    CancelToken token;
    token.Raise(); // nothing installed: only the flag
    EXPECT_TRUE(token.Raised());
    token.Clear();

    EXPECT_EQ(token.SetWake(&wake), nullptr);
    token.Raise();
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(token.SetWake(nullptr), &wake);
    token.Raise();
    EXPECT_EQ(woken, 1);
}

// Records the sleeps it is asked for; raises the token after a number of them.
class SleepLog final : public Platform {
public:
    SleepLog(CancelToken& token, int raiseAfter) : token_(token), raiseAfter_(raiseAfter) {}
    std::uint32_t TickCount() override { return 0; }
    void Sleep(std::uint32_t ms) override
    {
        sleeps.push_back(ms);
        if (static_cast<int>(sleeps.size()) == raiseAfter_) {
            token_.Raise();
        }
    }
    void WaitReadable(int /*fd*/, std::uint32_t ms) override { Sleep(ms); }
    void WaitWritable(int /*fd*/, std::uint32_t ms) override { Sleep(ms); }
    void DebugOutput(std::string_view /*text*/) override {}

    std::vector<std::uint32_t> sleeps;

private:
    CancelToken& token_;
    int raiseAfter_;
};

TEST(SteppedPause, SleepsItsTimeInStepsAndEndsWithinOneOnceStopped)
{
    struct Case {
        const char* what;
        std::uint32_t ms;
        bool raisedBefore;
        int raiseAfter; // sleeps; 0: never
        std::vector<std::uint32_t> sleeps;
    };
    const Case cases[] = {
        {"never stopped", 120, false, 0, {50, 50, 20}},
        {"no time", 0, false, 0, {}},
        {"stopped during the first step", 2000, false, 1, {50}},
        {"stopped during the third step", 2000, false, 3, {50, 50, 50}},
        {"stopped before", 2000, true, 0, {}},
    };
    for (const Case& c : cases) {
        CancelToken token;
        if (c.raisedBefore) {
            token.Raise();
        }
        SleepLog log(token, c.raiseAfter);
        log.Pause(c.ms, &token);
        EXPECT_EQ(log.sleeps, c.sleeps) << c.what;
    }
    CancelToken unused;
    SleepLog log(unused, 0);
    log.Pause(75, nullptr);
    EXPECT_EQ(log.sleeps, (std::vector<std::uint32_t>{50, 25})) << "without a token";
}

} // namespace
} // namespace molvex
