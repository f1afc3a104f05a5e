/*
 * Writes a backup of both EE banks as text and reads it back. FormatBackup puts out the first
 * line, the quoted header fields, each bank as rows of hexadecimal cells, a checksum and an end
 * line. ParseBackup walks the same sequence with one running line index and stops at the first
 * mismatch with a reason. Both directions share kKeys, the row width and the checksum code, so a
 * layout change affects reading files already saved. The checksum covers the cells only, not the
 * header fields.
 */
#include "instrument/ee_backup_text.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <vector>

#include "util/hex_text.h"

namespace molvex::ee {
namespace {

// Part of the file format: ParseBank expects row offsets in steps of this size.
constexpr std::size_t kCellsPerLine = 16;
constexpr std::string_view kEndLine = "end";
constexpr std::string_view kChecksumKey = "crc32 ";

// Reflected CRC-32, polynomial 0x04C11DB7, a bit at a time: a backup is 772 cells. Written
// out rather than taken from zlib, which the Windows cross build does not have.
std::uint32_t Crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes)
{
    // Undoes the final inversion of the call before, so that calls chain: the CRC of one run
    // passed in with the next gives the CRC of both joined.
    crc = ~crc;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction gives all ones when the low bit is set and zero otherwise, so the
            // bit-reversed polynomial is applied only for a set bit, without a branch.
            crc = (crc >> 1U) ^ (0xEDB88320U & (0U - (crc & 1U)));
        }
    }
    return ~crc;
}

std::string ChecksumText(std::uint32_t crc)
{
    // Eight lower-case digits with leading zeros. ParseBackup compares this as text, so a checksum
    // in upper case does not match.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08x", static_cast<unsigned>(crc));
    return buffer;
}

// The member pointer lets the one table drive both the writing and the reading of the header.
struct Key {
    const char* name;
    std::string Backup::*member;
};

// The header lines, in the order they are written.
constexpr std::array<Key, 9> kKeys{{
    {"time", &Backup::time},
    {"program", &Backup::program},
    {"port", &Backup::port},
    {"device", &Backup::device},
    {"serial-asked", &Backup::serialAsked},
    {"serial-number", &Backup::serialNumber},
    {"model", &Backup::model},
    {"calibration-date", &Backup::calDate},
    {"firmware", &Backup::firmware},
}};

// The reverse of QuoteText; nothing comes back if the quotes are missing, a bare quote stands
// inside, or an escape is malformed.
std::optional<std::string> Unquote(std::string_view text)
{
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') {
        return std::nullopt;
    }
    text = text.substr(1, text.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '"') {
            return std::nullopt;
        }
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // An escape takes four characters, as \x41 for A, and must end inside the text. The step
        // of 3 below and the loop's own increment pass over it.
        const std::optional<std::uint8_t> byte =
            i + 3 < text.size() && text[i + 1] == 'x' ? util::HexPairToByte(text.substr(i + 2)) : std::nullopt;
        if (!byte) {
            return std::nullopt;
        }
        out += static_cast<char>(*byte);
        i += 3;
    }
    return out;
}

// Each row begins with its first cell's offset in three hexadecimal digits. A bank of 404 cells
// gives 25 full rows and a last one, "190:", with 4 cells.
void AppendBank(std::string& out, int bank, std::span<const std::uint8_t> cells)
{
    out += "bank " + std::to_string(bank) + " " + std::to_string(cells.size()) + "\n";
    char buffer[24];
    for (std::size_t at = 0; at < cells.size(); at += kCellsPerLine) {
        std::snprintf(buffer, sizeof buffer, "%03zx:", at);
        out += buffer;
        for (std::size_t i = at; i < at + kCellsPerLine && i < cells.size(); ++i) {
            std::snprintf(buffer, sizeof buffer, " %02x", static_cast<unsigned>(cells[i]));
            out += buffer;
        }
        out += '\n';
    }
}

// Reads the lines of one bank into `cells`; `next` is the index of its first cell line.
bool ParseBank(const std::vector<std::string_view>& lines, std::size_t& next, int bank, std::span<std::uint8_t> cells,
               std::string* error)
{
    // The heading carries the cell count, so a bank of another size is refused before a cell is
    // read.
    const std::string heading = "bank " + std::to_string(bank) + " " + std::to_string(cells.size());
    if (next >= lines.size() || lines[next] != heading) {
        *error = "no \"" + heading + "\" line where bank " + std::to_string(bank) + " should begin";
        return false;
    }
    ++next;
    for (std::size_t at = 0; at < cells.size(); at += kCellsPerLine, ++next) {
        char expected[24];
        std::snprintf(expected, sizeof expected, "%03zx:", at);
        const std::string where = "bank " + std::to_string(bank) + " at " + expected;
        if (next >= lines.size() || !lines[next].starts_with(expected)) {
            *error = where + " missing";
            return false;
        }
        // Skips the three offset digits and the colon.
        std::string_view rest = lines[next].substr(4);
        const std::size_t count = std::min(kCellsPerLine, cells.size() - at);
        for (std::size_t i = 0; i < count; ++i) {
            // Each cell takes three characters, a space and two digits, matching what AppendBank
            // writes.
            const std::optional<std::uint8_t> cell =
                rest.size() >= 3 && rest[0] == ' ' ? util::HexPairToByte(rest.substr(1)) : std::nullopt;
            if (!cell) {
                *error = where + ": cell " + std::to_string(at + i) + " missing or not two hexadecimal digits";
                return false;
            }
            // Cells are stored as they are read, so a later error leaves the bank partly filled;
            // ParseBackup then drops the whole Backup.
            cells[at + i] = *cell;
            rest.remove_prefix(3);
        }
        if (!rest.empty()) {
            *error = where + ": more than " + std::to_string(count) + " cells";
            return false;
        }
    }
    return true;
}

} // namespace

std::string QuoteText(std::string_view text)
{
    std::string out = "\"";
    for (const char ch : text) {
        // Plain char may be signed: without the cast, a byte such as 0xE9 could be negative and
        // print as more than two digits.
        const auto byte = static_cast<unsigned char>(ch);
        // A line feed inside a field becomes \x0A, which keeps each header field on one line.
        // Escaping the quote and the backslash is what lets Unquote reverse the text exactly.
        if (byte < 0x20 || byte >= 0x7F || ch == '"' || ch == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
            out += escape;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::uint32_t BanksChecksum(const Backup& backup)
{
    // Bank 0 comes first; the other order would give a different checksum and refuse the files
    // already written.
    return Crc32(Crc32(0, backup.bank0), backup.bank1);
}

std::string UncheckedWarning(const Backup& backup)
{
    return backup.checksummed ? std::string()
                              : "no checksum (a backup from before they had one): its cells could not be checked";
}

void TakeIdentityFromBanks(Backup& backup)
{
    // Replaces whatever the three fields held with the text in bank 1's cells.
    backup.serialNumber = std::string(GetText(backup.bank1, kSerialNumber));
    backup.model = std::string(GetText(backup.bank1, kModel));
    backup.calDate = std::string(GetText(backup.bank1, kCalDate));
}

std::string FormatBackup(const Backup& backup)
{
    std::string out(kBackupFirstLine);
    out += '\n';
    for (const Key& key : kKeys) {
        out += std::string(key.name) + " " + QuoteText(backup.*key.member) + "\n";
    }
    AppendBank(out, 0, backup.bank0);
    AppendBank(out, 1, backup.bank1);
    out += std::string(kChecksumKey) + ChecksumText(BanksChecksum(backup)) + "\n";
    out += kEndLine;
    out += '\n';
    return out;
}

bool LooksLikeBackup(std::string_view text)
{
    // Looks at the opening characters only; ParseBackup still decides whether the text is a whole
    // backup.
    return text.starts_with(kBackupFirstLine);
}

std::optional<Backup> ParseBackup(std::string_view text, std::string* error)
{
    std::string ignored;
    // With a stand-by string to write to, the code below can set a reason without testing for null
    // each time.
    if (error == nullptr) {
        error = &ignored;
    }
    // Every line ends in a line feed: a file cut anywhere loses at least its last one.
    if (text.empty() || text.back() != '\n') {
        *error = "the file does not end with a whole line";
        return std::nullopt;
    }
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        // Always found, since the text is known to end in a line feed.
        const std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end - start);
        // Lets a file with CR LF line ends read the same as one with LF alone.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // Comment lines and blank lines are dropped here, so they may stand anywhere after or
        // before the lines that count, even between rows of cells.
        if (!line.starts_with('#') && !line.empty()) {
            lines.push_back(line);
        }
        start = end + 1;
    }
    if (lines.empty() || lines[0] != kBackupFirstLine) {
        *error = "the first line is not \"" + std::string(kBackupFirstLine) + "\"";
        return std::nullopt;
    }
    Backup backup;
    std::size_t next = 1;
    for (const Key& key : kKeys) {
        const std::string prefix = std::string(key.name) + " ";
        std::optional<std::string> value;
        if (next < lines.size() && lines[next].starts_with(prefix)) {
            value = Unquote(lines[next].substr(prefix.size()));
        }
        // Covers a missing or misplaced line as well as a value that does not unquote.
        if (!value) {
            *error = "no quoted \"" + std::string(key.name) + "\" line where one should be";
            return std::nullopt;
        }
        backup.*key.member = std::move(*value);
        ++next;
    }
    if (!ParseBank(lines, next, 0, backup.bank0, error) || !ParseBank(lines, next, 1, backup.bank1, error)) {
        return std::nullopt;
    }
    // A file without a checksum line is still accepted, with checksummed left false so that
    // UncheckedWarning has something to say; if the line is there, it must match.
    backup.checksummed = next < lines.size() && lines[next].starts_with(kChecksumKey);
    if (backup.checksummed) {
        const std::string given(lines[next].substr(kChecksumKey.size()));
        const std::string actual = ChecksumText(BanksChecksum(backup));
        if (given != actual) {
            *error = "the cells do not give the file's checksum (crc32 " + QuoteText(given) + ", the cells give " +
                     actual + "): the file was damaged or edited";
            return std::nullopt;
        }
        ++next;
    }
    if (next >= lines.size() || lines[next] != kEndLine) {
        *error = "no \"end\" line after bank 1";
        return std::nullopt;
    }
    // The end line must be the last one kept, so anything but comments and blank lines after it is
    // refused.
    if (next + 1 != lines.size()) {
        *error = "text after the \"end\" line";
        return std::nullopt;
    }
    return backup;
}

} // namespace molvex::ee
