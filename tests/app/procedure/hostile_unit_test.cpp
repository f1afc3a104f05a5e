// The factory procedure against a unit that misbehaves at random: it drops or rejects
// writes, splits or holds back replies past their time-outs, puts in lines nobody asked
// for, or answers reads with text that is not hexadecimal. Whatever it does, success
// is reported only when its banks hold the factory image, and no run outlasts the
// sum of its time-outs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "app/procedure/factory_procedure.h"
#include "app/procedure/run_setup.h"
#include "sim/unit.h"
#include "tests/support/ports_directory.h"
#include "tests/support/pty_pair.h"
#include "tests/support/scripted_link.h"
#include "tests/support/virtual_platform.h"

namespace molvex {
namespace {

using testing::ScopedPlatform;
using testing::VirtualPlatform;

enum class Fault { DropWrite, RejectWrite, SplitReply, HoldReply, UnaskedLine, NonHexRead };

// The simulator's unit behind a scripted peer, with faults thrown in once the unit has
// been put into its service state (before that a fault only stops the pre-flight check).
// Replies are raw bytes: every line ends in CR LF except the first half of a split one.
class HostileScript {
public:
    HostileScript(unsigned seed, double faultRate) : random_(seed), faultRate_(faultRate) {}

    std::optional<std::string> operator()(const std::string& text)
    {
        service_ = service_ || text == "DAC 99,0";
        const std::optional<Fault> fault = service_ ? PickFault(text) : std::nullopt;
        std::string reply;
        if (!fault) {
            reply = Answer(text);
        } else {
            switch (*fault) {
            case Fault::DropWrite:
                reply = Answer("ERR?"); // answered as if stored
                break;
            case Fault::RejectWrite:
                reply = "-222,\"Data out of range\"\r\n";
                break;
            case Fault::SplitReply: {
                // The tail comes only with the next reply, after this one's time-out.
                const std::string whole = Answer(text);
                const std::size_t cut = whole.size() / 2;
                reply = whole.substr(0, cut);
                late_ += whole.substr(cut);
                break;
            }
            case Fault::HoldReply:
                late_ += Answer(text);
                break;
            case Fault::UnaskedLine:
                reply = "STATUS: TEC ON\r\n" + Answer(text);
                break;
            case Fault::NonHexRead:
                reply = Answer(text);
                std::replace_if(
                    reply.begin(), reply.end() - 2, [this](char) { return Chance(0.5); }, 'Z');
                break;
            }
        }
        if (fault == Fault::HoldReply || fault == Fault::SplitReply) {
            return reply.empty() ? std::nullopt : std::optional(reply);
        }
        std::string out = late_ + reply;
        late_.clear();
        return out.empty() ? std::nullopt : std::optional(out);
    }

    const k410sim::Unit& Unit() const { return unit_; }

private:
    bool Chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p; }

    std::optional<Fault> PickFault(const std::string& text)
    {
        if (!Chance(faultRate_)) {
            return std::nullopt;
        }
        std::vector<Fault> kinds{Fault::SplitReply, Fault::HoldReply, Fault::UnaskedLine};
        if (text.starts_with("!!WRITE")) {
            kinds.insert(kinds.end(), {Fault::DropWrite, Fault::RejectWrite});
        }
        if (text.starts_with("!!READ")) {
            kinds.push_back(Fault::NonHexRead);
        }
        return kinds[std::uniform_int_distribution<std::size_t>(0, kinds.size() - 1)(random_)];
    }

    // The unit's own reply lines, each ended by CR LF.
    std::string Answer(const std::string& text)
    {
        std::string joined;
        for (const std::string& line : unit_.Execute(text, options_).lines) {
            joined += line + "\r\n";
        }
        return joined;
    }

    k410sim::Unit unit_;
    k410sim::SimOptions options_;
    std::mt19937 random_;
    double faultRate_;
    bool service_ = false;
    std::string late_;
};

struct RunResult {
    InitOutcome outcome;
    std::vector<std::string> messages;
    std::uint32_t virtualMs;
    k410sim::EeImage ee;
    std::string transcript;
};

class QuietSeam : public OperatorSeam, public RecordSeam {
public:
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void ShowRecordNote(const std::string& note) override { messages.push_back(note); }
    std::vector<std::string> messages;
};

RunResult RunAgainst(unsigned seed, double faultRate)
{
    VirtualPlatform clock;
    const ScopedPlatform scoped(clock);
    const testing::PortsDirectory ports;
    HostileScript script(seed, faultRate);
    auto peer = std::make_unique<testing::ScriptedPeer>([&script](const std::string& t) { return script(t); }, true);
    EXPECT_TRUE(testing::ListAsPort(ports, *peer));

    QuietSeam seam;
    CTecInstrument link;
    const std::uint32_t start = clock.TickCount();
    const InitOutcome outcome =
        RunProcedure({.link = link, .op = seam, .records = seam},
                     [](FactoryProcedure& procedure) { return procedure.Run(7, "SN-HOSTILE"); });
    const std::uint32_t spent = clock.TickCount() - start;
    EXPECT_FALSE(link.IsOpen());
    std::string transcript = peer->TranscriptEndingWith("LOCAL\r\n");
    peer.reset(); // the unit is ours to look at once its thread has ended
    return {outcome, seam.messages, spent, script.Unit().Ee(), std::move(transcript)};
}

// The unit as a run without faults leaves it.
const k410sim::EeImage& FactoryImage()
{
    static const k410sim::EeImage image = [] {
        const RunResult clean = RunAgainst(0, 0.0);
        EXPECT_EQ(clean.outcome, InitOutcome::Success);
        return clean.ee;
    }();
    return image;
}

// Every time-out the procedure can wait out, with room for the unit's extra writes:
// two identifications, the service pause, the equipment wait, the download, one
// second per bank cell written and the read-back.
constexpr std::uint32_t kLongestRunMs = 2 * 16 * 1500 + 5000 + 2000 + 47000 + 25 * 2000 + 772 * 1000 + 25 * 2000;

struct SeedBlock {
    unsigned first;
    unsigned count;
};

class HostileUnit : public ::testing::TestWithParam<SeedBlock> {};

TEST_P(HostileUnit, SuccessOnlyWithTheFactoryImage)
{
    const k410sim::EeImage& factory = FactoryImage();
    int successes = 0;
    int failures = 0;
    for (unsigned seed = GetParam().first; seed < GetParam().first + GetParam().count; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const RunResult run = RunAgainst(seed, 0.02);
        const bool factoryState = run.ee.banks == factory.banks;
        EXPECT_TRUE(run.outcome != InitOutcome::Success || factoryState);
        ASSERT_EQ(run.messages.size(), 1U);
        EXPECT_EQ(run.messages[0] == kMsgSuccess, run.outcome == InitOutcome::Success);
        EXPECT_TRUE(run.transcript.ends_with("LOCAL\r\n"));
        EXPECT_LT(run.virtualMs, kLongestRunMs);
        (run.outcome == InitOutcome::Success ? successes : failures) += 1;
    }
    // Both kinds of run happen, or the block tells nothing.
    EXPECT_GT(successes, 0);
    EXPECT_GT(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, HostileUnit,
                         ::testing::Values(SeedBlock{1, 50}, SeedBlock{51, 50}, SeedBlock{101, 50}, SeedBlock{151, 50}),
                         [](const ::testing::TestParamInfo<SeedBlock>& p) {
                             return "From" + std::to_string(p.param.first) + "Count" + std::to_string(p.param.count);
                         });

} // namespace
} // namespace molvex
