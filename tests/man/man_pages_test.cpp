// Each program's manual page against its --help: the same options and the same exit
// statuses, so that neither can change without the other; and the operator messages
// that the pages list against the procedure's own.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace molvex {
namespace {

using testing::Lines;
using testing::RunChild;

// The option words of a text such as "-p, --port PORT" or "--equip-ready-after N|never".
void AddOptionWords(const std::string& synopsis, std::set<std::string>& words)
{
    static const std::regex word(R"((?:^|[\s,|\[])(--?[A-Za-z][A-Za-z0-9-]*))");
    for (std::sregex_iterator it(synopsis.begin(), synopsis.end(), word), end; it != end; ++it) {
        words.insert((*it)[1]);
    }
}

struct Facts {
    std::set<std::string> options;
    std::set<std::string> exitStatuses;
};

// --help: an option line is indented and starts with '-'; its words end at the first
// gap of two spaces. Exit statuses are the indented lines after "Exit status:".
Facts FromHelp(const std::string& help)
{
    Facts facts;
    bool inStatuses = false;
    static const std::regex status(R"(^\s+(\d+|128\+N)\s)");
    for (const std::string& line : Lines(help)) {
        const std::size_t start = line.find_first_not_of(' ');
        if (line == "Exit status:") {
            inStatuses = true;
            continue;
        }
        if (inStatuses) {
            std::smatch m;
            if (std::regex_search(line, m, status)) {
                facts.exitStatuses.insert(m[1]);
            } else if (start == std::string::npos || start == 0) {
                inStatuses = false;
            }
            continue;
        }
        if (start >= 1 && start != std::string::npos && line[start] == '-') {
            const std::string rest = line.substr(start);
            AddOptionWords(rest.substr(0, rest.find("  ")), facts.options);
        }
    }
    return facts;
}

// Roff with its font changes, quotes and escaped hyphens taken out.
std::string Plain(std::string line)
{
    line = std::regex_replace(line, std::regex(R"(^\.[A-Z]+\s*)"), "");
    line = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
    line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
    line = std::regex_replace(line, std::regex("\""), " ");
    return line;
}

// The page: the tag line after each .TP of OPTIONS, and of EXIT STATUS.
Facts FromPage(const std::string& page)
{
    Facts facts;
    std::string section;
    bool tag = false;
    for (const std::string& line : Lines(page)) {
        if (line.rfind(".SH ", 0) == 0) {
            section = line.substr(4);
            continue;
        }
        if (line == ".TP") {
            tag = true;
            continue;
        }
        if (!tag) {
            continue;
        }
        tag = false;
        if (section == "OPTIONS") {
            AddOptionWords(Plain(line), facts.options);
        } else if (section == "\"EXIT STATUS\"" || section == "EXIT STATUS") {
            facts.exitStatuses.insert(std::regex_replace(Plain(line), std::regex(R"(\s)"), ""));
        }
    }
    return facts;
}

std::string Joined(const std::set<std::string>& words)
{
    std::string text;
    for (const std::string& w : words) {
        text += w + " ";
    }
    return text;
}

// The operator messages as the procedure's header spells them.
std::set<std::string> MessagesOfHeader(const std::string& header)
{
    std::set<std::string> messages;
    static const std::regex message(R"re(inline constexpr const char\* kMsg\w+ =\s*"((?:[^"\\]|\\.)*)";)re");
    for (std::sregex_iterator it(header.begin(), header.end(), message), end; it != end; ++it) {
        messages.insert((*it)[1]);
    }
    return messages;
}

// The messages a page's "Operator messages" lists: each item opens with the quoted text.
std::set<std::string> MessagesOfPage(const std::string& page)
{
    std::set<std::string> messages;
    bool inList = false;
    for (const std::string& line : Lines(page)) {
        if (line.rfind(".SS ", 0) == 0 || line.rfind(".SH ", 0) == 0) {
            inList = line == ".SS Operator messages";
            continue;
        }
        const std::size_t end = line.find("\\(dq", 4);
        if (inList && line.rfind("\\(dq", 0) == 0 && end != std::string::npos) {
            std::string text = line.substr(4, end - 4);
            text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
            text = std::regex_replace(text, std::regex(R"(\\e)"), "\\");
            messages.insert(text);
        }
    }
    return messages;
}

struct Case {
    const char* name;
    const char* program;
    const char* page;
};

class ManPageTest : public ::testing::TestWithParam<Case> {};

TEST_P(ManPageTest, HoldsTheOptionsAndExitStatusesOfHelp)
{
    const Case& c = GetParam();
    const testing::ChildResult help = RunChild(c.program, {"--help"}, 30000);
    ASSERT_EQ(help.exitStatus, 0) << help.err;
    std::ifstream in(c.page);
    ASSERT_TRUE(in) << c.page;
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    const Facts fromHelp = FromHelp(help.out);
    const Facts fromPage = FromPage(page);
    ASSERT_FALSE(fromHelp.options.empty()) << help.out;
    ASSERT_FALSE(fromHelp.exitStatuses.empty()) << "no exit statuses in --help:\n" << help.out;
    EXPECT_EQ(Joined(fromPage.options), Joined(fromHelp.options)) << "options: page, then --help";
    EXPECT_EQ(Joined(fromPage.exitStatuses), Joined(fromHelp.exitStatuses)) << "exit statuses: page, then --help";
}

// The reader itself, on a help and a page that differ by one option and one status.
TEST(ManPageReader, SeesWhatDiffers)
{
    const Facts help = FromHelp("usage: x\n"
                                "  -p, --port PORT   the port\n"
                                "      --equip-ready-after N|never\n"
                                "                    the wait (e.g. --, 1,5)\n"
                                "Exit status:\n"
                                "  0  done\n"
                                "  128+N  stopped by signal N\n"
                                "\n"
                                "  --not-an-option-after-statuses\n");
    EXPECT_EQ(Joined(help.options), "--equip-ready-after --not-an-option-after-statuses --port -p ");
    EXPECT_EQ(Joined(help.exitStatuses), "0 128+N ");

    const Facts page = FromPage(".SH OPTIONS\n"
                                ".TP\n"
                                ".BR \\-p \", \" \\-\\-port \" \\fIPORT\\fR\"\n"
                                "The port; not \\-\\-this.\n"
                                ".TP\n"
                                ".BR \\-\\-equip\\-ready\\-after \" \\fIN\\fR|\" never\n"
                                ".SH \"EXIT STATUS\"\n"
                                ".TP\n"
                                ".B 0\n"
                                ".TP\n"
                                ".B 1\n");
    EXPECT_EQ(Joined(page.options), "--equip-ready-after --port -p ");
    EXPECT_EQ(Joined(page.exitStatuses), "0 1 ");
}

std::vector<Case> Cases()
{
    std::vector<Case> cases = {
        {"K410Init", K410_INIT_EXE, MAN_DIR "/k410-init.1"},
        {"K410Monitor", K410_MONITOR_EXE, MAN_DIR "/k410-monitor.1"},
        {"K410Sim", K410_SIM_EXE, MAN_DIR "/k410-sim.1"},
    };
#ifdef MOLVEX_DESKTOP_EXE
    cases.push_back({"MolvexSettingsUpdate", MOLVEX_DESKTOP_EXE, MAN_DIR "/MolvexSettingsUpdate.1"});
    cases.push_back({"K410MonitorGui", K410_MONITOR_GUI_EXE, MAN_DIR "/k410-monitor-gui.1"});
#endif
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Programs, ManPageTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& c) { return std::string(c.param.name); });

std::string ReadText(const char* path)
{
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every operator message of the procedure is listed in both pages, exactly as the code
// spells it, and nothing else is.
TEST(ManPageMessages, ListEveryOperatorMessageOfTheProcedure)
{
    const std::set<std::string> header = MessagesOfHeader(ReadText(OPERATOR_MESSAGES_H));
    ASSERT_GE(header.size(), 10U) << "no messages read from " << OPERATOR_MESSAGES_H;
    EXPECT_EQ(header.count("K410 Ssuccessfully initialized."), 1U);
    for (const char* page : {MAN_DIR "/k410-init.1", MAN_DIR "/MolvexSettingsUpdate.1"}) {
        std::string listed;
        for (const std::string& m : MessagesOfPage(ReadText(page))) {
            listed += m + "\n";
        }
        std::string expected;
        for (const std::string& m : header) {
            expected += m + "\n";
        }
        EXPECT_EQ(listed, expected) << page << ": the page's list, then the code's";
    }
}

} // namespace
} // namespace molvex
