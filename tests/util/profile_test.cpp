/*
 * Exercises reading and writing settings files through their exact bytes and, with POSIX calls,
 * through their inodes, permissions and file types. Most tests put a file in the fixture's
 * temporary folder, write through the profile functions, then compare the stored bytes or read the
 * value back. Writers report failure as 0 or false, and readers answer with the caller's fallback.
 * The later tests cover the file as a whole: replacement by a new file, links, and paths that must
 * be refused.
 */
#include <bit>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <sys/stat.h>

#include "temp_folder.h"
#include "util/private_profile.h"
#include "util/profile_file.h"
#include "util/profile_values.h"

namespace molvex::util {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// path_ is built from folder_, so folder_ must be declared first: members are initialised in the
// order of declaration.
class ProfileFile : public ::testing::Test {
protected:
    TempFolder folder_;
    std::string path_ = folder_.File("settings.ini");
};

// Storing the 32 bits instead of decimal digits is what makes exact equality fair here, even for
// -0.1F, which has no exact decimal short form. The fallback 99.0F is not among the values, so a
// failed read cannot pass for a good one.
TEST_F(ProfileFile, FloatThroughHexReadsBackExactly)
{
    for (const float value : {3.5F, -0.1F, 1e-30F, 0.0F, 123456.789F}) {
        SCOPED_TRACE(value);
        ASSERT_NE(WriteProfileHex("Cal", "Gain", std::bit_cast<std::int32_t>(value), path_), 0);
        EXPECT_EQ(ReadProfileHexFloat("Cal", "Gain", 99.0F, path_), value);
    }
}

TEST_F(ProfileFile, HexAndIntAreWrittenAsTheirFormatsSay)
{
    ASSERT_NE(WriteProfileHex("S", "Hex", 0x40600000, path_), 0);
    ASSERT_NE(WriteProfileHex("S", "Small", 0xab, path_), 0);
    ASSERT_NE(WriteProfileHex("S", "Negative", -1, path_), 0);
    ASSERT_NE(WriteProfileInt("S", "Int", -42, path_), 0);
    // Hexadecimal is lower case and filled with zeros to eight digits, so 0xab becomes 000000ab
    // and -1 becomes ffffffff. Keys stand in the order they were written, and a file begun by a
    // write gets plain line feeds.
    EXPECT_EQ(ReadBytes(path_), "[S]\nHex=40600000\nSmall=000000ab\nNegative=ffffffff\nInt=-42\n");
    EXPECT_EQ(ReadProfileHexFloat("S", "Hex", 0.0F, path_), 3.5F);
}

TEST_F(ProfileFile, HexFloatOfStoredTexts)
{
    // Leading blanks, a 0x prefix and a sign are accepted, and reading stops at the first
    // character that is no hexadecimal digit, so F gives the same bits as A. E has nine digits,
    // which need more than 32 bits.
    WriteBytes(path_, "[S]\nA=40600000\nB=  0x40600000 trailing\nC=hello\nD=\nE=123456789\nF=40600000zz\n"
                      "G=+40600000\nH=-40600000\nI=-1\n");
    struct Case {
        const char* key;
        std::uint32_t bits; // of the float read
    };
    const Case cases[] = {
        {"A", 0x40600000U},
        {"B", 0x40600000U},
        {"F", 0x40600000U},
        {"G", 0x40600000U},
        {"H", 0xBFA00000U},                         // -1.25: the sign negates the 32 bits, as "%lX" does
        {"I", 0xFFFFFFFFU},                         // a NaN
        {"E", 0xFFFFFFFFU},                         // more than 32 bits: all ones, as strtoul reads it
        {"C", std::bit_cast<std::uint32_t>(-7.0F)}, // not hexadecimal: the default
        {"D", std::bit_cast<std::uint32_t>(-7.0F)}, // empty
        {"Missing", std::bit_cast<std::uint32_t>(-7.0F)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(ReadProfileHexFloat("S", c.key, -7.0F, path_)), c.bits);
    }
    // 0x100000000 - 0x40600000 is 0xBFA00000, the bits of -1.25F.
    EXPECT_EQ(ReadProfileHexFloat("S", "H", 0.0F, path_), -1.25F);
    EXPECT_EQ(ReadProfileHexFloat("NoSection", "A", 1.25F, path_), 1.25F);
    EXPECT_EQ(ReadProfileHexFloat("S", "A", 1.25F, folder_.File("absent.ini")), 1.25F);
}

TEST_F(ProfileFile, ReadsMatchWithoutCaseAndTrimTheValue)
{
    WriteBytes(path_, "; comment = not a key\r\n"
                      "[Port]\r\n"
                      "  Name  =  COM7  \r\n"
                      "Quoted=\"  spaced  \"\r\n"
                      "Empty=\r\n"
                      "[ Other ]\r\n"
                      "name=other\r\n");
    EXPECT_EQ(ReadProfileText("port", "NAME", "dflt", path_), "COM7");
    // The quotes go but the blanks inside them stay, which is how a value keeps blanks at its
    // ends.
    EXPECT_EQ(ReadProfileText("Port", "Quoted", "dflt", path_), "  spaced  ");
    EXPECT_EQ(ReadProfileText("Port", "Empty", "dflt", path_), "");
    EXPECT_EQ(ReadProfileText("other", "name", "dflt", path_), "other");
    EXPECT_EQ(ReadProfileText("Port", "Missing", "dflt", path_), "dflt");
    // The semicolon line stands before the first header, so it belongs to no section, and asking
    // [Port] for it gives the fallback.
    EXPECT_EQ(ReadProfileText("Port", "; comment", "dflt", path_), "dflt");
    EXPECT_EQ(ReadProfileText("Port", "x", "", folder_.File("absent.ini")), "");
}

TEST_F(ProfileFile, ReadsAtMost255Characters)
{
    const std::string longValue(300, 'v');
    ASSERT_NE(WriteProfileInt("S", "Short", 1, path_), 0);
    std::string error;
    ASSERT_TRUE(WritePrivateProfileText("S", "Long", longValue, path_, &error)) << error;
    EXPECT_EQ(ReadProfileText("S", "Long", "", path_), std::string(255, 'v'));
    // The limit holds for the fallback as well: 300 characters passed in come back as 255.
    EXPECT_EQ(ReadProfileText("S", "Missing", longValue, path_), std::string(255, 'v'));
}

// An edit replaces the value and leaves the line's indentation, the blanks around "=", the stored
// spelling of the names, and the comments and blank lines. The blank after "Max=12" goes with the
// old value, and the last line stays without a line end.
TEST_F(ProfileFile, EditInPlaceKeepsEveryOtherByte)
{
    const std::string before = "; Station settings\r\n"
                               "\r\n"
                               "[Station]   ; trailing comment\r\n"
                               "Port = 7\r\n"
                               "Gain=3f800000\r\n"
                               "\r\n"
                               "[Limits]\r\n"
                               "  Max=12 \r\n"
                               "# last line without end\r\n"
                               "Min=1";
    WriteBytes(path_, before);

    ASSERT_NE(WriteProfileInt("STATION", "port", 9, path_), 0);
    ASSERT_NE(WriteProfileHex("station", "GAIN", 0x40600000, path_), 0);
    ASSERT_NE(WriteProfileInt("Limits", "max", 20, path_), 0);
    ASSERT_NE(WriteProfileInt("limits", "MIN", 2, path_), 0);
    EXPECT_EQ(ReadBytes(path_), "; Station settings\r\n"
                                "\r\n"
                                "[Station]   ; trailing comment\r\n"
                                "Port = 9\r\n"
                                "Gain=40600000\r\n"
                                "\r\n"
                                "[Limits]\r\n"
                                "  Max=20\r\n"
                                "# last line without end\r\n"
                                "Min=2");
}

TEST_F(ProfileFile, MissingKeysAndSectionsAreAppended)
{
    WriteBytes(path_, "[A]\nx=1\n\n[B]\ny=2");
    ASSERT_NE(WriteProfileInt("a", "z", 3, path_), 0);   // at the end of [A], before the blank line
    ASSERT_NE(WriteProfileInt("B", "w", 4, path_), 0);   // after an unended last line
    ASSERT_NE(WriteProfileInt("New", "v", 5, path_), 0); // a new section at the end
    // "y=2" had no line end, so it gets one first; otherwise the new key would run on as "y=2w=4".
    // The blank line still parts [A] from [B] because z went in above it.
    EXPECT_EQ(ReadBytes(path_), "[A]\nx=1\nz=3\n\n[B]\ny=2\nw=4\n[New]\nv=5\n");
    EXPECT_EQ(ReadProfileText("new", "V", "", path_), "5");
}

// ProfileTextValue takes the file's content as a string, so a caller can read the file once and
// ask for many keys. It must give what ReadProfileText gives for the path: matches without case, a
// missing key and a missing section alike.
TEST_F(ProfileFile, TextReadOnceAnswersAsTheFileDoes)
{
    const std::string text = "[A]\r\n k = \"v 1\" \r\n[b]\nK=other\n";
    WriteBytes(path_, text);
    for (const auto& [section, key] : {std::pair{"a", "K"}, {"B", "k"}, {"A", "missing"}, {"C", "k"}}) {
        SCOPED_TRACE(std::string(section) + "/" + key);
        EXPECT_EQ(ProfileTextValue(text, section, key, "dflt"), ReadProfileText(section, key, "dflt", path_));
    }
    EXPECT_EQ(ProfileTextValue(text, "A", "k", ""), "v 1");
    // Empty text has no sections, so the fallback comes back, cut to 255 characters.
    EXPECT_EQ(ProfileTextValue("", "A", "k", std::string(300, 'f')), std::string(255, 'f'));
}

TEST_F(ProfileFile, SeveralKeysAreWrittenTogetherOrNotAtAll)
{
    WriteBytes(path_, "; kept\n[S]\nb=old\n");
    std::string error;
    ASSERT_TRUE(WritePrivateProfileTexts("S", {{"a", "1"}, {"b", "2"}, {"c", "3"}}, path_, &error)) << error;
    // The existing b is changed where it stands; a and c are new and follow it in the order given.
    EXPECT_EQ(ReadBytes(path_), "; kept\n[S]\nb=2\na=1\nc=3\n");
    // One value that cannot be stored keeps the others from being written.
    EXPECT_FALSE(WritePrivateProfileTexts("S", {{"a", "9"}, {"c", "two\nlines"}}, path_, &error));
    EXPECT_EQ(error, "the value for \"c\" holds a line break");
    // The value for a was good and came first in the list, yet a is still 1: the values have to be
    // checked before the file is changed.
    EXPECT_EQ(ReadBytes(path_), "; kept\n[S]\nb=2\na=1\nc=3\n");
}

TEST_F(ProfileFile, ANewFileIsCreatedWithTheUsualPermissions)
{
    ASSERT_NE(WriteProfileInt("S", "k", 1, path_), 0);
    EXPECT_EQ(ReadBytes(path_), "[S]\nk=1\n");
    struct stat info {};
    ASSERT_EQ(::stat(path_.c_str(), &info), 0);
    // umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
    // 022 the expected mode is 0666 & ~022, which is 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(ProfileFile, AWriteReplacesTheFileAndKeepsItsPermissionsAndNoLeftovers)
{
    WriteBytes(path_, "[S]\nk=1\n");
    // A mode that a new file would not get under the common mask 022, so keeping it has to be done
    // on purpose when the file is replaced.
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    struct stat before {};
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);
    ASSERT_NE(WriteProfileInt("S", "k", 2, path_), 0);
    struct stat after {};
    ASSERT_EQ(::stat(path_.c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino) << "written in place, not renamed over";
    EXPECT_EQ(after.st_mode & 0777, 0640U);
    // Only settings.ini may remain; a temporary file left behind by the replacement would make
    // this 2.
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

// The write has to replace the file the link points to. A rename over path_ itself would turn the
// link into a regular file and leave real.ini with the old value.
TEST_F(ProfileFile, ASymbolicLinkStaysALink)
{
    const std::string real = folder_.File("real.ini");
    WriteBytes(real, "[S]\nk=1\n");
    std::filesystem::create_symlink(real, path_);
    ASSERT_NE(WriteProfileInt("S", "k", 2, path_), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(path_));
    EXPECT_EQ(ReadBytes(real), "[S]\nk=2\n");
}

// A FIFO would hold the read until a writer came; a device or a huge file is no profile.
TEST_F(ProfileFile, OnlyABoundedRegularFileIsRead)
{
    const std::string fifo = folder_.File("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = folder_.File("big.ini");
    // The 8 bytes of settings put the file just over the limit. They hold a key that would be
    // found, so getting the fallback below shows that the file was refused as a whole.
    WriteBytes(big, "[S]\nk=1\n" + std::string(kMaxProfileFileBytes, ';'));
    const std::pair<std::string, std::string> cases[] = {
        {fifo, fifo + " is not a regular file: it is a FIFO"},
        {folder_.Path(), folder_.Path() + " is not a regular file: it is a directory"},
        {"/dev/zero", "/dev/zero is not a regular file: it is a character device"},
        {big, big + " is too long: more than 1048576 bytes, far beyond any settings file"},
    };
    for (const auto& [path, refusal] : cases) {
        SCOPED_TRACE(path);
        // Filled beforehand to show that a refused read empties it rather than leaving old content
        // for the caller to take as the file's.
        std::string text = "stale";
        std::string error;
        EXPECT_FALSE(ReadProfileFile(path, text, &error));
        EXPECT_TRUE(error.starts_with(refusal)) << error;
        EXPECT_EQ(text, "");
        EXPECT_EQ(ReadProfileText("S", "k", "fallback", path), "fallback");
        // A write needs the current content to edit, so it fails on the same paths instead of
        // replacing them.
        EXPECT_EQ(WriteProfileInt("S", "k", 2, path, &error), 0);
    }
    std::string text;
    std::string error;
    // An absent file is no error but empty settings, which lets a first write create it.
    EXPECT_TRUE(ReadProfileFile(folder_.File("absent.ini"), text, &error)) << error;
    // Still a FIFO, so the refused write did not put a regular file in its place.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// Missing parent folders are not created; the write returns 0 and the message names the path.
TEST_F(ProfileFile, AFileThatCannotBeReplacedReportsWhy)
{
    std::string error;
    EXPECT_EQ(WriteProfileInt("S", "k", 1, folder_.File("no/such/folder/x.ini"), &error), 0);
    EXPECT_NE(error.find("no/such/folder"), std::string::npos) << error;
}

} // namespace
} // namespace molvex::util
