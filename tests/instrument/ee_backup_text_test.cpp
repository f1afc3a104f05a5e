// The EE backup's text: what is written reads back the same, and a file that is cut
// short or damaged anywhere is refused rather than read as a partial backup.

#include "instrument/ee_backup_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace molvex::ee {
namespace {

// One change to a good backup text: the first `from` becomes `to`.
struct Edit {
    const char* name;
    std::string from;
    std::string to;
};

// The text with the edit made; nullopt when `from` is not in it.
std::optional<std::string> Edited(std::string text, const Edit& edit)
{
    const std::size_t at = text.find(edit.from);
    if (at == std::string::npos) {
        return std::nullopt;
    }
    text.replace(at, edit.from.size(), edit.to);
    return text;
}

Backup Sample()
{
    Backup b;
    b.time = "2026-03-05T14:07:09Z";
    b.program = "k410-init";
    b.port = "COM7";
    b.device = "/dev/pts/3";
    b.serialAsked = "a \"quoted\" \\ one\x01\t\n\xC3\xA9";
    b.firmware = "v1.07";
    for (std::size_t i = 0; i < b.bank0.size(); ++i) {
        b.bank0[i] = static_cast<std::uint8_t>(i * 37U);
    }
    for (std::size_t i = 0; i < b.bank1.size(); ++i) {
        b.bank1[i] = static_cast<std::uint8_t>(255U - i);
    }
    PutText(b.bank1, kSerialNumber, "SN-000001");
    PutText(b.bank1, kModel, "K410");
    PutText(b.bank1, kCalDate, "01-Jan-20");
    TakeIdentityFromBanks(b);
    return b;
}

void ExpectSame(const Backup& a, const Backup& b)
{
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.program, b.program);
    EXPECT_EQ(a.port, b.port);
    EXPECT_EQ(a.device, b.device);
    EXPECT_EQ(a.serialAsked, b.serialAsked);
    EXPECT_EQ(a.serialNumber, b.serialNumber);
    EXPECT_EQ(a.model, b.model);
    EXPECT_EQ(a.calDate, b.calDate);
    EXPECT_EQ(a.firmware, b.firmware);
    EXPECT_EQ(a.bank0, b.bank0);
    EXPECT_EQ(a.bank1, b.bank1);
}

TEST(EeBackupText, ReadsBackWhatWasWritten)
{
    const Backup b = Sample();
    EXPECT_EQ(b.serialNumber, "SN-000001");
    const std::string text = FormatBackup(b);
    std::string error;
    const std::optional<Backup> back = ParseBackup(text, &error);
    ASSERT_TRUE(back) << error;
    ExpectSame(*back, b);
    // Readable: one line per value, control bytes spelt out.
    EXPECT_NE(text.find("serial-number \"SN-000001\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("serial-asked \"a \\x22quoted\\x22 \\x5C one\\x01\\x09\\x0A\\xC3\\xA9\"\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("bank 1 368\n000: ff fe fd"), std::string::npos) << text;
}

TEST(EeBackupText, TakesCommentsAndUpperCaseDigits)
{
    std::string text = FormatBackup(Sample());
    text.insert(text.find("bank 0"), "# edited by hand\n\n");
    const std::size_t row = text.find("000: ff fe fd");
    text.replace(row, 13, "000: FF FE FD");
    std::string error;
    const std::optional<Backup> back = ParseBackup(text, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->bank1[0], 0xFF);
}

TEST(EeBackupText, RefusesAFileCutAnywhere)
{
    const std::string text = FormatBackup(Sample());
    // Every length short of the whole: a cut inside a line and at each line's end.
    for (std::size_t n = 0; n < text.size(); n += (n % 97 == 0 ? 1U : 13U)) {
        std::string error;
        EXPECT_FALSE(ParseBackup(text.substr(0, n), &error)) << "cut at " << n;
        EXPECT_FALSE(error.empty());
    }
    for (std::size_t at = text.find('\n'); at + 1 < text.size(); at = text.find('\n', at + 1)) {
        EXPECT_FALSE(ParseBackup(text.substr(0, at + 1), nullptr)) << "cut after the line ending at " << at;
    }
}

TEST(EeBackupText, RefusesDamage)
{
    const std::string good = FormatBackup(Sample());
    const Edit cases[] = {
        {"other first line", "K410 EE backup 1", "K410 EE backup 2"},
        {"cell not hexadecimal", "000: ff fe fd", "000: ff fg fd"},
        {"cell missing", "000: ff fe fd", "000: ff fe"},
        {"address skipped", "\n010:", "\n020:"},
        {"bank size", "bank 1 368", "bank 1 367"},
        {"unquoted value", "model \"K410\"", "model K410"},
        {"bad escape", "\\x01", "\\q01"},
        {"text after end", "end\n", "end\nmore\n"},
    };
    for (const Edit& c : cases) {
        const std::optional<std::string> text = Edited(good, c);
        ASSERT_TRUE(text) << c.name;
        EXPECT_FALSE(ParseBackup(*text, nullptr)) << c.name;
    }
}

// The CRC-32 zip and PNG use, as Python's zlib.crc32 gives it for the same bytes.
TEST(EeBackupText, ChecksumIsTheCrc32OfBothBanks)
{
    Backup zero;
    zero.bank0.fill(0);
    zero.bank1.fill(0);
    EXPECT_EQ(BanksChecksum(zero), 0x979e19c7U);
    Backup counted;
    for (std::size_t i = 0; i < counted.bank0.size(); ++i) {
        counted.bank0[i] = static_cast<std::uint8_t>(i * 37U);
    }
    for (std::size_t i = 0; i < counted.bank1.size(); ++i) {
        counted.bank1[i] = static_cast<std::uint8_t>(255U - i);
    }
    EXPECT_EQ(BanksChecksum(counted), 0xbdbe0ce1U);
    EXPECT_NE(FormatBackup(zero).find("\ncrc32 979e19c7\nend\n"), std::string::npos) << FormatBackup(zero);
}

// A cell that still reads as a cell but is not what was saved: refused, whatever changed it.
TEST(EeBackupText, RefusesCellsThatDoNotGiveTheChecksum)
{
    const std::string good = FormatBackup(Sample());
    const Edit cases[] = {
        {"bank 0 cell", "\n000: 00 25", "\n000: 01 25"},
        {"bank 1 cell", "bank 1 368\n000: ff fe", "bank 1 368\n000: ff ff"},
        {"two cells swapped", "bank 1 368\n000: ff fe", "bank 1 368\n000: fe ff"},
        {"checksum digit", "\ncrc32 ", "\ncrc32 0"},
        {"checksum not hexadecimal", "\ncrc32 ", "\ncrc32 zz"},
    };
    for (const Edit& c : cases) {
        std::optional<std::string> edited = Edited(good, c);
        ASSERT_TRUE(edited) << c.name;
        std::string& text = *edited;
        if (std::string(c.name).starts_with("checksum")) {
            // Still eight characters: as many dropped at the end as were put in front.
            const std::size_t added = c.to.size() - c.from.size();
            text.erase(text.find("\nend\n") - added, added);
        }
        std::string error;
        EXPECT_FALSE(ParseBackup(text, &error)) << c.name;
        EXPECT_NE(error.find("checksum"), std::string::npos) << c.name << ": " << error;
    }
}

// A file written before backups had a checksum still loads, marked as not checked.
TEST(EeBackupText, OlderFileWithoutChecksumLoadsUnchecked)
{
    std::string text = FormatBackup(Sample());
    const std::size_t at = text.find("crc32 ");
    text.erase(at, text.find('\n', at) + 1 - at);
    std::string error;
    const std::optional<Backup> back = ParseBackup(text, &error);
    ASSERT_TRUE(back) << error;
    ExpectSame(*back, Sample());
    EXPECT_FALSE(back->checksummed);
    EXPECT_NE(UncheckedWarning(*back).find("no checksum"), std::string::npos);

    const std::optional<Backup> current = ParseBackup(FormatBackup(Sample()), &error);
    ASSERT_TRUE(current) << error;
    EXPECT_TRUE(current->checksummed);
    EXPECT_EQ(UncheckedWarning(*current), "");
}

} // namespace
} // namespace molvex::ee
