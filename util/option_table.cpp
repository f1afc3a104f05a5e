#include "util/option_table.h"

#include <algorithm>

namespace molvex::util {

std::string OptionHelpLines(std::span<const OptionRow> rows, const OptionHelpLayout& layout)
{
    const auto column = static_cast<std::size_t>(layout.column);
    std::string text;
    for (const OptionRow& row : rows) {
        std::string left = "  ";
        if (layout.letters) {
            left += row.letter != '\0' ? std::string("-") + row.letter + ", " : "    ";
        }
        // Appended piece by piece: GCC 12 at -O3 takes "--" + a temporary for an overlapping copy.
        left += "--";
        left += row.name;
        if (!row.argument.empty()) {
            left += ' ';
            left += row.argument;
        }
        const std::size_t minGap = static_cast<std::size_t>(layout.minGap);
        if (left.size() + minGap <= column) {
            left.append(column - left.size(), ' ');
        } else if (layout.wrapLong) {
            left += '\n';
            left.append(column, ' ');
        } else {
            left.append(minGap, ' ');
        }
        text += left;
        std::string_view help = row.help;
        for (;;) {
            const std::size_t end = help.find('\n');
            text += std::string(help.substr(0, end)) + "\n";
            if (end == std::string_view::npos) {
                break;
            }
            help.remove_prefix(end + 1);
            text.append(column, ' ');
        }
    }
    return text;
}

const OptionRow* FindOption(std::span<const OptionRow> rows, int code)
{
    const auto it = std::find_if(rows.begin(), rows.end(), [code](const OptionRow& r) { return r.code == code; });
    return it == rows.end() ? nullptr : &*it;
}

const OptionRow* FindOptionWord(std::span<const OptionRow> rows, std::string_view word)
{
    const auto it = std::find_if(rows.begin(), rows.end(), [word](const OptionRow& r) {
        return (word.starts_with("--") && word.substr(2) == r.name) ||
               (r.letter != '\0' && word.size() == 2 && word[0] == '-' && word[1] == r.letter);
    });
    return it == rows.end() ? nullptr : &*it;
}

OptionWalk::OptionWalk(std::span<const OptionRow> rows) : rows_(rows)
{
    // Leading ':' makes a missing value distinguishable from an unknown option (a push,
    // as GCC 12 at -O3 takes assigning a literal for an overlapping copy).
    shortOptions_.push_back(':');
    names_.reserve(rows.size());
    for (const OptionRow& row : rows) {
        names_.emplace_back(row.name);
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const bool takesValue = !rows[i].argument.empty();
        longOptions_.push_back(
            {names_[i].c_str(), takesValue ? required_argument : no_argument, nullptr, rows[i].code});
        if (rows[i].letter != '\0') {
            shortOptions_ += rows[i].letter;
            if (takesValue) {
                shortOptions_ += ':';
            }
        }
    }
    longOptions_.push_back({nullptr, 0, nullptr, 0});
}

int OptionWalk::Next(int argc, char* argv[])
{
    if (!started_) {
        // 0 rather than 1 makes glibc start afresh.
        optind = 0;
        opterr = 0;
        started_ = true;
    }
    const int c = getopt_long(argc, argv, shortOptions_.c_str(), longOptions_.data(), nullptr);
    if (c != -1 && c != ':' && c != '?') {
        seen_.push_back(c);
    }
    return c;
}

bool OptionWalk::Seen(int code) const
{
    return std::find(seen_.begin(), seen_.end(), code) != seen_.end();
}

std::optional<std::string> OptionWalk::Repeated(int code) const
{
    const OptionRow* row = FindOption(rows_, code);
    if (row == nullptr || !row->once || std::count(seen_.begin(), seen_.end(), code) < 2) {
        return std::nullopt;
    }
    return "--" + std::string(row->name) + " given more than once";
}

} // namespace molvex::util
