/*
 * Checks one option table, kRows, in its three uses: laying out help text, looking up a single
 * word, and walking a command line. The walking tests build an Argv, call Next until it gives -1,
 * and read the value or the remaining words from getopt's globals optarg and optind. Those globals
 * are shared by the whole process, so one walk has to finish before another begins.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "util/option_table.h"

namespace molvex::util {
namespace {

// Codes for options without a letter start at 256, above every character value, so they cannot
// clash with a letter or with the '?' and ':' that Next returns.
enum : int { kLong = 256, kValue, kOnce };

// The closing true stands on the two rows whose second use the repeat test expects to be reported;
// "verbose" lacks it and may come again.
constexpr std::array<OptionRow, 5> kRows{{
    {'p', "port", 'p', "PORT", "port number", true},
    {'v', "verbose", 'v', {}, "say more"},
    {kLong, "a-very-long-option", '\0', "VALUE", "first line\nsecond line"},
    {kValue, "value", '\0', "X", "takes X"},
    {kOnce, "once", '\0', {}, "flag given once", true},
}};

// argv as getopt wants it: writable words and a null at the end.
struct Argv {
    explicit Argv(std::vector<std::string> words) : words_(std::move(words))
    {
        // The pointers are taken once words_ is complete: a short string can keep its characters
        // inside itself, so adding or moving words later would leave them dangling.
        for (std::string& w : words_) {
            pointers_.push_back(w.data());
        }
        pointers_.push_back(nullptr);
    }
    // Counts words_, not pointers_, so the closing null is left out.
    int argc() const { return static_cast<int>(words_.size()); }
    char** argv() { return pointers_.data(); }

private:
    std::vector<std::string> words_;
    std::vector<char*> pointers_;
};

TEST(OptionHelpLines, PadsWrapsAndContinuesUnderTheColumn)
{
    struct Case {
        const char* what;
        OptionHelpLayout layout;
        std::string expected;
    };
    // In the first layout "  -p, --port PORT" is 17 wide and gets three spaces to reach column 20.
    // In the second, "  --port PORT" is 13 wide and just fits column 14 with its gap of 1, while
    // the 28 of the long option moves its text to the next line.
    const Case cases[] = {
        {"letters, too wide kept on its line",
         {.column = 20, .minGap = 2},
         "  -p, --port PORT   port number\n"
         "  -v, --verbose     say more\n"
         "      --a-very-long-option VALUE  first line\n"
         "                    second line\n"
         "      --value X     takes X\n"
         "      --once        flag given once\n"},
        {"no letters, too wide wrapped",
         {.column = 14, .minGap = 1, .letters = false, .wrapLong = true},
         "  --port PORT port number\n"
         "  --verbose   say more\n"
         "  --a-very-long-option VALUE\n"
         "              first line\n"
         "              second line\n"
         "  --value X   takes X\n"
         "  --once      flag given once\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(OptionHelpLines(kRows, c.layout), c.expected);
    }
}

TEST(OptionHelpLines, TheMinimumGapDecidesWhenAnOptionNoLongerFits)
{
    constexpr std::array<OptionRow, 1> row{{{'x', "abcd", '\0', {}, "text"}}};
    // "  --abcd" is 8 wide: with a gap of 2 it fits a column of 10, not one of 9.
    EXPECT_EQ(OptionHelpLines(row, {.column = 10, .minGap = 2, .letters = false, .wrapLong = true}),
              "  --abcd  text\n");
    EXPECT_EQ(OptionHelpLines(row, {.column = 9, .minGap = 2, .letters = false, .wrapLong = true}),
              "  --abcd\n         text\n");
}

TEST(FindOptionWord, MatchesWholeWordsOnly)
{
    struct Case {
        const char* word;
        int code; // 0: none
    };
    // Abbreviations, joined letters and attached values, which a walk accepts, find no row here.
    const Case cases[] = {
        {"--port", 'p'}, {"-p", 'p'},     {"--verbose", 'v'}, {"--a-very-long-option", kLong},
        {"--por", 0},    {"--port=1", 0}, {"port", 0},        {"-", 0},
        {"--", 0},       {"-pv", 0},      {"-x", 0},          {"---port", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        const OptionRow* row = FindOptionWord(kRows, c.word);
        // Zero can stand for "no row" because no row in kRows has that code.
        EXPECT_EQ(row == nullptr ? 0 : row->code, c.code);
    }
}

TEST(OptionWalk, HandsBackEachOptionAndTheWordsAfterThem)
{
    // "-vp3" is v followed by p with the value 3, "--val" is short for "--value", and "--a-very"
    // takes the next word, y, as its value.
    Argv line({"prog", "-vp3", "file", "--val=x", "--a-very", "y"});
    OptionWalk walk(kRows);
    std::vector<std::pair<int, std::string>> got;
    for (int c; (c = walk.Next(line.argc(), line.argv())) != -1;) {
        // optarg is null after an option that takes no value, and a std::string must not be built
        // from null.
        got.emplace_back(c, optarg == nullptr ? "" : optarg);
    }
    const std::vector<std::pair<int, std::string>> expected{{'v', ""}, {'p', "3"}, {kValue, "x"}, {kLong, "y"}};
    EXPECT_EQ(got, expected);
    // With every word consumed optind would equal argc, where argv holds only the null; here it is
    // 5 of 6.
    ASSERT_LT(optind, line.argc());
    EXPECT_STREQ(line.argv()[optind], "file"); // permuted to the end
    EXPECT_TRUE(walk.Seen('p'));
    EXPECT_FALSE(walk.Seen(kOnce));
}

TEST(OptionWalk, RefusesWhatTheTableDoesNotAllow)
{
    struct Case {
        std::vector<std::string> words;
        int expected;
    };
    const Case cases[] = {
        {{"prog", "--port"}, ':'}, // value missing
        {{"prog", "-p"}, ':'},     {{"prog", "--nothing"}, '?'},
        {{"prog", "-x"}, '?'},     {{"prog", "--verbose=1"}, '?'}, // a flag given a value
        {{"prog", "--o"}, kOnce},                                  // abbreviations stand for the one they start
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        Argv line(c.words);
        OptionWalk walk(kRows);
        // One call is enough, as each case has its outcome in the first option.
        EXPECT_EQ(walk.Next(line.argc(), line.argv()), c.expected);
    }
}

TEST(OptionWalk, ASecondOnceOnlyOptionIsNamedByItsLongName)
{
    // "-p1" and "--port" share the code 'p', so the later one counts as a repeat although it is
    // spelled differently.
    Argv line({"prog", "-p1", "-v", "-v", "--once", "--port", "2", "--once"});
    OptionWalk walk(kRows);
    std::vector<std::string> repeated;
    for (int c; (c = walk.Next(line.argc(), line.argv())) != -1;) {
        // Asked right after each Next, so the answer concerns the option just returned: the first
        // "--once" gives nothing, the second its message.
        repeated.push_back(walk.Repeated(c).value_or(""));
    }
    const std::vector<std::string> expected{
        "", "", "", "", "--port given more than once", "--once given more than once"};
    EXPECT_EQ(repeated, expected);
}

TEST(OptionWalk, EachWalkStartsAfresh)
{
    Argv first({"prog", "--port", "1", "left"});
    Argv second({"prog", "-v"});
    OptionWalk a(kRows);
    // Running to the end leaves optind at 3, beyond the second line's two words; a walk that
    // carried on from there would find no option at all.
    while (a.Next(first.argc(), first.argv()) != -1) {
    }
    OptionWalk b(kRows);
    EXPECT_EQ(b.Next(second.argc(), second.argv()), 'v');
    EXPECT_FALSE(b.Seen('p'));
}

} // namespace
} // namespace molvex::util
