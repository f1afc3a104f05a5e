#pragma once
// A program's command-line options as one table: what its parser matches and what its
// --help lists. The table is the program's; what each option does stays with its parser.

#include <getopt.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace molvex::util {

struct OptionRow {
    int code = 0;              // handed back by the walk: the letter, when there is one
    std::string_view name;     // the long name, without "--"
    char letter = '\0';        // the short form, '\0' for none
    std::string_view argument; // the value's name in --help ("PORT"); empty for a flag
    std::string_view help;     // its --help text; lines after the first continue under it
    bool once = false;         // a second one is refused
};

// How --help sets out the rows: "  -p, --port PORT     port number ...".
struct OptionHelpLayout {
    int column = 0;        // where the help text starts
    int minGap = 1;        // spaces at least between the option and its text
    bool letters = true;   // a "-p, " column (left blank for a long-only option)
    bool wrapLong = false; // an option too wide for the column gets its text on the next line
};

// The rows' --help lines, each ending in '\n'.
std::string OptionHelpLines(std::span<const OptionRow> rows, const OptionHelpLayout& layout);

// The first row with this code, or with "--name" (or "-l") written exactly as `word`.
const OptionRow* FindOption(std::span<const OptionRow> rows, int code);
const OptionRow* FindOptionWord(std::span<const OptionRow> rows, std::string_view word);

// Walks argv with getopt_long, as the rows say: options may be abbreviated, clustered
// and permuted; a value may be joined with '=' (long) or written on (short).
class OptionWalk {
public:
    explicit OptionWalk(std::span<const OptionRow> rows);

    // getopt_long's next return: a row's code, ':' (value missing), '?' (refused), or
    // -1 after the last option (optind then names the first other word). The first
    // call starts afresh, so argv can be walked more than once.
    int Next(int argc, char* argv[]);

    // "--name given more than once" when the row of `code` is once-only and the walk
    // has met it before this time.
    std::optional<std::string> Repeated(int code) const;
    // Whether the walk has met the option so far.
    bool Seen(int code) const;

    std::span<const option> LongOptions() const { return longOptions_; }

private:
    std::span<const OptionRow> rows_;
    std::vector<std::string> names_; // the getopt table points into these
    std::vector<option> longOptions_;
    std::string shortOptions_;
    std::vector<int> seen_;
    bool started_ = false;
};

} // namespace molvex::util
