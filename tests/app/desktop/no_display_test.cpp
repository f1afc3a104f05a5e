// The desktop programs' --help and --version on a machine without a display: answered
// before Qt looks for one, with the same text and status as where a display exists.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/support/child_process.h"

namespace molvex {
namespace {

using testing::ChildResult;
using testing::RunChild;

struct Case {
    const char* name;
    const char* program;
    const char* word;
    std::string expectedStart; // the beginning of standard output (all of it for --version)
};

class NoDisplayTest : public ::testing::TestWithParam<Case> {};

TEST_P(NoDisplayTest, AnswersAsWithADisplay)
{
    const Case& c = GetParam();
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const ChildResult withDisplay = RunChild(c.program, {c.word}, 30000);
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    const ChildResult without = RunChild(c.program, {c.word}, 30000);

    EXPECT_EQ(without.exitStatus, 0) << without.err;
    EXPECT_EQ(without.err, "");
    EXPECT_EQ(without.out.rfind(c.expectedStart, 0), 0U) << without.out;
    if (std::string_view(c.word) == "--version") {
        EXPECT_EQ(without.out, c.expectedStart);
    }
    EXPECT_EQ(without.exitStatus, withDisplay.exitStatus);
    EXPECT_EQ(without.out, withDisplay.out);
    EXPECT_EQ(without.err, withDisplay.err);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, NoDisplayTest,
    ::testing::Values(
        Case{"SettingsUpdateHelp", MOLVEX_DESKTOP_EXE, "--help", "usage: MolvexSettingsUpdate "},
        Case{"SettingsUpdateVersion", MOLVEX_DESKTOP_EXE, "--version", "MolvexSettingsUpdate " MOLVEX_VERSION "\n"},
        Case{"MonitorGuiHelp", K410_MONITOR_GUI_EXE, "--help", "usage: k410-monitor-gui "},
        Case{"MonitorGuiVersion", K410_MONITOR_GUI_EXE, "--version", "k410-monitor-gui " MOLVEX_VERSION "\n"}),
    [](const ::testing::TestParamInfo<Case>& c) { return std::string(c.param.name); });

// Started for their windows without a display: one line naming the cause and the way
// out, exit status 1, not Qt's abort and its page about platform plugins.
TEST(NoDisplay, StartingSaysWhyInOneLineAndExitsOne)
{
    ::unsetenv("QT_QPA_PLATFORM");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    for (const char* display : {"", ":4093"}) { // none, and one no server answers on
        if (*display != '\0') {
            ::setenv("DISPLAY", display, 1);
        }
        for (const char* program : {MOLVEX_DESKTOP_EXE, K410_MONITOR_GUI_EXE}) {
            SCOPED_TRACE(std::string(program) + " DISPLAY=" + display);
            const std::string name = std::string(program).substr(std::string(program).rfind('/') + 1);
            const ChildResult result = RunChild(program, {}, 30000);
            EXPECT_EQ(result.exitStatus, 1) << result.err;
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err.rfind(name + ": no display", 0), 0U) << result.err;
            EXPECT_NE(result.err.find("xvfb-run"), std::string::npos) << result.err;
            EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "one line:\n" << result.err;
        }
    }
    ::unsetenv("DISPLAY");
}

} // namespace
} // namespace molvex
