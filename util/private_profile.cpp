#include "util/private_profile.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

#include "util/ascii_case.h"

namespace molvex::util {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// One line of the file: [begin, end) is its text, [end, next) its line end.
struct Line {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t next = 0;
};

// Takes "\n" and "\r\n" alike, even mixed in one file. "a=1\r\nb" gives {0, 3, 5} and {5, 6, 6};
// next equal to end marks a last line without a line end. An empty text has no lines.
std::vector<Line> SplitLines(const std::string& text)
{
    std::vector<Line> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t lf = text.find('\n', begin);
        Line line;
        line.begin = begin;
        line.next = lf == std::string::npos ? text.size() : lf + 1;
        line.end = lf == std::string::npos ? text.size() : lf;
        if (line.end > begin && text[line.end - 1] == '\r') {
            --line.end;
        }
        lines.push_back(line);
        begin = line.next;
    }
    return lines;
}

std::string_view View(const std::string& text, const Line& line)
{
    return std::string_view(text).substr(line.begin, line.end - line.begin);
}

// The name is what stands before the first ']', without blanks around it: "[ Main ] x" gives
// "Main". "[]" is a header with an empty name, while "[Main" is no header at all and so does not
// end the section above it.
std::optional<std::string_view> SectionName(std::string_view line)
{
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() != '[') {
        return std::nullopt;
    }
    const std::size_t close = trimmed.find(']');
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    return Trim(trimmed.substr(1, close - 1));
}

// Where a section's lines are: its header and the lines up to the next header.
struct SectionSpan {
    std::size_t header = 0;
    std::size_t endLine = 0; // one past its last line
};

std::optional<SectionSpan> FindSection(const std::string& text, const std::vector<Line>& lines,
                                       std::string_view section)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionName(View(text, lines[i]));
        if (!name || !EqualsIgnoringAsciiCase(*name, section)) {
            continue;
        }
        // The span runs to the next header of whatever name, or to the end of the file.
        std::size_t j = i + 1;
        while (j < lines.size() && !SectionName(View(text, lines[j]))) {
            ++j;
        }
        return SectionSpan{i, j};
    }
    return std::nullopt;
}

// The key's line in the section, and where its value starts in the file.
struct KeyHit {
    std::size_t line = 0;
    std::size_t valueBegin = 0;
};

std::optional<KeyHit> FindKey(const std::string& text, const std::vector<Line>& lines, const SectionSpan& span,
                              std::string_view key)
{
    for (std::size_t i = span.header + 1; i < span.endLine; ++i) {
        const std::string_view line = View(text, lines[i]);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || !EqualsIgnoringAsciiCase(Trim(line.substr(0, equals)), key)) {
            continue;
        }
        std::size_t value = equals + 1;
        while (value < line.size() && kBlanks.find(line[value]) != std::string_view::npos) {
            ++value;
        }
        return KeyHit{i, lines[i].begin + value};
    }
    return std::nullopt;
}

// The first kProfileTextMax characters, as the system's call gives them.
std::string Cut(std::string_view text)
{
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0U) != 0x80U && ++characters > kProfileTextMax) {
            return std::string(text.substr(0, at));
        }
    }
    return std::string(text);
}

std::string_view Unquote(std::string_view value)
{
    // Both ends must be the same quote character, and the size test keeps a lone quote from
    // counting as a pair with itself.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

bool CheckName(std::string_view what, std::string_view name, std::string_view forbidden, std::string* error)
{
    if (Trim(name).empty()) {
        *error = std::string(what) + " is empty";
        return false;
    }
    if (name.find_first_of(forbidden) != std::string_view::npos) {
        *error = std::string(what) + " \"" + std::string(name) + "\" cannot be stored in a profile file";
        return false;
    }
    return true;
}

// The first line break decides for the whole file; a text without one gets "\n".
std::string LineEnd(const std::string& text)
{
    const std::size_t lf = text.find('\n');
    return lf != std::string::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

bool CheckKeyAndValue(const std::string& key, const std::string& value, std::string* error)
{
    if (!CheckName("key name", key, "=\r\n", error)) {
        return false;
    }
    const std::string_view keyStart = Trim(key);
    if (keyStart.front() == '[' || keyStart.front() == ';' || keyStart.front() == '#') {
        *error = "key name \"" + key + "\" cannot be stored in a profile file";
        return false;
    }
    if (value.find_first_of("\r\n") != std::string::npos) {
        *error = "the value for \"" + key + "\" holds a line break";
        return false;
    }
    return true;
}

// Sets one key of the text, whose names and value have been checked.
void SetValue(std::string& text, const std::string& section, const std::string& key, const std::string& value)
{
    const std::vector<Line> lines = SplitLines(text);
    const std::string eol = LineEnd(text);
    const auto span = FindSection(text, lines, section);
    if (span) {
        if (const auto hit = FindKey(text, lines, *span, key)) {
            text.replace(hit->valueBegin, lines[hit->line].end - hit->valueBegin, value);
        } else {
            // After the section's last line that is not blank, before the blank lines
            // that set it apart from the next one.
            std::size_t last = span->endLine - 1;
            while (last > span->header && Trim(View(text, lines[last])).empty()) {
                --last;
            }
            std::string insert = key + "=" + value + eol;
            std::size_t at = lines[last].next;
            if (at == text.size() && text.back() != '\n') { // the last line of the file, unended
                insert = (text.back() == '\r' ? "\n" : eol) + key + "=" + value;
            }
            text.insert(at, insert);
        }
    } else {
        if (!text.empty() && text.back() != '\n') {
            text += eol;
        }
        text += "[" + section + "]" + eol + key + "=" + value + eol;
    }
}

} // namespace

std::vector<std::string> ProfileKeys(const std::string& text, const std::string& section)
{
    std::vector<std::string> keys;
    const std::vector<Line> lines = SplitLines(text);
    const std::optional<SectionSpan> span = FindSection(text, lines, section);
    if (!span) {
        return keys;
    }
    for (std::size_t i = span->header + 1; i < span->endLine; ++i) {
        const std::string_view line = View(text, lines[i]);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string key(Trim(line.substr(0, equals)));
        const bool seen = std::any_of(keys.begin(), keys.end(),
                                      [&key](const std::string& k) { return EqualsIgnoringAsciiCase(k, key); });
        if (!key.empty() && !seen) {
            keys.push_back(key);
        }
    }
    return keys;
}

std::optional<std::string> ProfileValue(const std::string& text, const std::string& section, const std::string& key)
{
    const std::vector<Line> lines = SplitLines(text);
    const auto span = FindSection(text, lines, section);
    if (!span) {
        return std::nullopt;
    }
    const auto hit = FindKey(text, lines, *span, key);
    if (!hit) {
        return std::nullopt;
    }
    const std::string_view value(text.data() + hit->valueBegin, lines[hit->line].end - hit->valueBegin);
    return std::string(Unquote(Trim(value)));
}

std::string ProfileTextValue(const std::string& text, const std::string& section, const std::string& key,
                             const std::string& fallback)
{
    return Cut(ProfileValue(text, section, key).value_or(fallback));
}

bool WritePrivateProfileText(const std::string& section, const std::string& key, const std::string& value,
                             const std::string& path, std::string* error)
{
    return WritePrivateProfileTexts(section, {{key, value}}, path, error);
}

bool CheckProfileTexts(const std::string& section, const ProfileTexts& values, std::string* error)
{
    // A line break, or a character that starts another kind of line, would change the
    // file's structure.
    if (!CheckName("section name", section, "]\r\n", error)) {
        return false;
    }
    for (const auto& [key, value] : values) {
        if (!CheckKeyAndValue(key, value, error)) {
            return false;
        }
    }
    return true;
}

void SetProfileTexts(std::string& text, const std::string& section, const ProfileTexts& values)
{
    for (const auto& [key, value] : values) {
        SetValue(text, section, key, value);
    }
}

} // namespace molvex::util
