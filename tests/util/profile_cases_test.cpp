// The profile functions on one table of files, the same answers on both systems: here
// through our own reading of the file, on Windows through the system's profile calls.

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "util/path_text.h"
#include "util/private_profile.h"
#include "util/profile_file.h"
#include "util/profile_values.h"

namespace molvex::util {
namespace {

namespace fs = std::filesystem;

// The fixture gives a test a folder of its own under the system's temporary path. File writes
// bytes into it and returns the path as text, the form the profile functions take; Bytes reads a
// file back raw.
class ProfileCases : public ::testing::Test {
protected:
    ProfileCases()
    {
        // The clock's count goes into the folder name so that fixtures made at different moments
        // do not share files.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        folder_ = fs::temp_directory_path() / ("molvex-profile-" + std::to_string(stamp));
        fs::create_directories(folder_);
    }
    ~ProfileCases() override
    {
        // The error_code overload reports a failed removal in ec instead of throwing; an exception
        // leaving a destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // A file of its own for each case: the system may keep a profile file it read.
    std::string File(const std::string& bytes)
    {
        const fs::path path = folder_ / ("case" + std::to_string(++files_) + ".ini");
        // Binary mode keeps "\r\n" and the UTF-16 bytes as given. The unnamed stream is destroyed
        // at the end of this statement, so the file is flushed and closed before a caller gets its
        // path.
        std::ofstream(path, std::ios::binary) << bytes;
        return TextOfPath(path);
    }
    // Returns the bytes as stored, byte-order mark included, so that a test can see what the
    // profile functions hide by decoding.
    std::string Bytes(const std::string& path) const
    {
        std::ifstream in(PathFromText(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path folder_;
    // Counted up before use, so a test's first file is case1.ini.
    int files_ = 0;
};

// One file and one question to it. The bytes are a std::string because UTF-16 content holds NULs,
// at which a C string would end; section and key are spelled as the caller asks, which may differ
// from the file.
struct ReadCase {
    const char* name;
    std::string bytes;
    const char* section;
    const char* key;
    std::string expected; // "dflt" is the fallback
};

// The length is given because the text holds NULs: 2 bytes of mark and 12 units of 2 bytes make
// 26. The value is v, U+00E9 and U+6D4B, which in UTF-8 is "v\xC3\xA9\xE6\xB5\x8B". In the
// little-endian file U+6D4B is stored as 4B 6D, in the other as 6D 4B.
const std::string kUtf16LeFile = std::string("\xFF\xFE[\0S\0]\0\r\0\n\0k\0=\0v\0\xE9\0\x4B\x6D\r\0\n\0", 26);
const std::string kUtf16BeFile = std::string("\xFE\xFF\0[\0S\0]\0\r\0\n\0k\0=\0v\0\xE9\x6D\x4B\0\r\0\n", 26);

// This table copies the two UTF-16 strings when it is initialised, so it must stay below them:
// objects in one source file are initialised in the order of their definitions.
const ReadCase kReadCases[] = {
    {"plain", "[Port]\r\nName=COM7\r\n", "Port", "Name", "COM7"},
    {"names without regard to case", "[Port]\r\nName=COM7\r\n", "pORT", "NAME", "COM7"},
    {"blanks around names and value", "  [ Port ]  \r\n  Name  =  COM7  \r\n", "Port", "Name", "COM7"},
    {"line feeds alone, last line unended", "[A]\nx=1\ny=2", "a", "y", "2"},
    {"double quotes dropped", "[S]\r\nk=\"  spaced  \"\r\n", "S", "k", "  spaced  "},
    {"single quotes dropped", "[S]\r\nk='q'\r\n", "S", "k", "q"},
    {"a lone quote kept", "[S]\r\nk=\"open\r\n", "S", "k", "\"open"},
    {"an equals sign in the value", "[S]\r\nk=a=b\r\n", "S", "k", "a=b"},
    {"empty value", "[S]\r\nk=\r\n", "S", "k", ""},
    {"missing key", "[S]\r\nk=1\r\n", "S", "other", "dflt"},
    {"missing section", "[S]\r\nk=1\r\n", "T", "k", "dflt"},
    {"a line without equals is no key", "[S]\r\nk\r\n", "S", "k", "dflt"},
    {"a key before any section is in none", "k=1\r\n[S]\r\n", "S", "k", "dflt"},
    {"the first key of a name", "[S]\r\nk=first\r\nK=second\r\n", "S", "k", "first"},
    {"the first section of a name, not merged", "[S]\r\nk=1\r\n[s]\r\nj=2\r\n", "S", "j", "dflt"},
    {"a semicolon after the value is part of it", "[S]\r\nTable=runs   ; the table\r\n", "S", "Table",
     "runs   ; the table"},
    {"a semicolon line names no key of the rest", "[S]\r\n; Timeout=9\r\n", "S", "Timeout", "dflt"},
    {"a semicolon line is a key of its own", "[S]\r\n;Timeout=9\r\n", "S", ";Timeout", "9"},
    {"a hash line names no key of the rest", "[S]\r\n# Timeout=9\r\n", "S", "Timeout", "dflt"},
    {"a hash line is a key of its own", "[S]\r\n#Timeout=9\r\n", "S", "#Timeout", "9"},
    {"at most 255 characters", "[S]\r\nk=" + std::string(300, 'v') + "\r\n", "S", "k", std::string(255, 'v')},
    {"a UTF-8 byte-order mark", "\xEF\xBB\xBF[S]\r\nk=v\xC3\xA9\xE6\xB5\x8B\r\n", "S", "k", "v\xC3\xA9\xE6\xB5\x8B"},
    {"UTF-16, little-endian", kUtf16LeFile, "S", "k", "v\xC3\xA9\xE6\xB5\x8B"},
    {"UTF-16, big-endian", kUtf16BeFile, "S", "k", "v\xC3\xA9\xE6\xB5\x8B"},
};

// Asks both readers the same question: ReadProfileText, which answers with a fallback and cuts
// long values, and GetPrivateProfileValue, which answers with an optional and the whole value.
TEST_F(ProfileCases, ReadsAsTheSystemsProfileCallsDo)
{
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        const std::string path = File(c.bytes);
        EXPECT_EQ(ReadProfileText(c.section, c.key, "dflt", path), c.expected);
        const std::optional<std::string> whole = GetPrivateProfileValue(c.section, c.key, path);
        // The fallback's text doubles as the mark for "not found", so no case may store "dflt" as
        // a real value. An empty stored value is found: it must come back as an optional holding
        // "".
        if (c.expected == "dflt") {
            // The streamed part is evaluated only when the expectation fails, and then the
            // optional does hold a value to print.
            EXPECT_FALSE(whole) << *whole;
        } else {
            ASSERT_TRUE(whole);
            // Only the 300-character case is longer than the limit; its whole value is cut here to
            // compare with the 255 characters the other reader gave.
            EXPECT_EQ(whole->substr(0, kProfileTextMax), c.expected);
        }
    }
    EXPECT_EQ(ReadProfileText("S", "k", "dflt", TextOfPath(folder_ / "absent.ini")), "dflt");
    EXPECT_FALSE(GetPrivateProfileValue("S", "k", TextOfPath(folder_ / "absent.ini")));
}

// What an editor can write reads as text; what none writes is refused, naming the file,
// rather than read as no settings.
TEST_F(ProfileCases, BytesThatAreNoTextAreRefusedNamingTheFile)
{
    // Lengths are explicit because of the NULs. In order: a NUL inside plain text; UTF-16 without
    // a mark; 7 bytes, so the last unit is half there; the high surrogate D800 followed by "k"
    // instead of a low surrogate; and a well-formed UTF-16 NUL.
    const std::pair<std::string, const char*> cases[] = {
        {std::string("[S]\r\nk=a\0b\r\n", 11), "it holds NUL bytes"},
        {std::string("[\0S\0]\0", 6), "UTF-16 needs its byte-order mark"},
        {std::string("\xFF\xFE[\0S\0]", 7), "not UTF-16 throughout"},
        {std::string("\xFE\xFF\xD8\0\0k", 6), "not UTF-16 throughout"},
        {std::string("\xFF\xFE\0\0\0\0", 6), "it holds NUL bytes"}, // UTF-32
    };
    for (const auto& [bytes, why] : cases) {
        SCOPED_TRACE(why);
        const std::string path = File(bytes);
        std::string text;
        std::string error;
        EXPECT_FALSE(ReadProfileFile(path, text, &error));
        EXPECT_TRUE(error.starts_with(path + " is not text: ")) << error;
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }
    std::string text;
    std::string error;
    // Starts as the value that is not expected, so the check below shows that the call set it.
    ProfileEncoding encoding = ProfileEncoding::Utf8;
    ASSERT_TRUE(ReadProfileFile(File(kUtf16BeFile), text, &error, &encoding)) << error;
    EXPECT_EQ(text, "[S]\r\nk=v\xC3\xA9\xE6\xB5\x8B\r\n");
    EXPECT_EQ(encoding, ProfileEncoding::Utf16Be);
    // Bytes that are not UTF-8 in a file without a mark are the values' to judge.
    ASSERT_TRUE(ReadProfileFile(File("[S]\r\nk=\xE9\r\n"), text, &error, &encoding)) << error;
    EXPECT_EQ(text, "[S]\r\nk=\xE9\r\n");
    // The variable still held Utf16Be from the read before, so this also shows that a file without
    // a mark sets it anew.
    EXPECT_EQ(encoding, ProfileEncoding::Utf8);
}

TEST_F(ProfileCases, AWholeValueIsNotCut)
{
    // Far above the 255 characters at which ReadProfileText stops.
    const std::string value(5000, 'w');
    EXPECT_EQ(GetPrivateProfileValue("S", "k", File("[S]\r\nk=" + value + "\r\n")), value);
}

TEST_F(ProfileCases, WrittenValuesReadBack)
{
    // The writes below build on one another in this file, and each must succeed, hence the
    // ASSERTs: a writer returns 0 on failure.
    const std::string path = File("; kept\r\n[S]\r\nold=1\r\n");
    ASSERT_NE(WriteProfileInt("S", "Int", -42, path), 0);
    ASSERT_NE(WriteProfileHex("S", "Hex", std::bit_cast<std::int32_t>(3.5F), path), 0);
    ASSERT_NE(WriteProfileInt("New", "v", 5, path), 0);
    // Names match without regard to case, so this changes old=1 to 2; the read of "old" below
    // would still find the first key, 1, if a second one had been added.
    ASSERT_NE(WriteProfileInt("s", "OLD", 2, path), 0);
    std::string error;
    ASSERT_TRUE(WritePrivateProfileTexts("S", {{"a", "x y"}, {"b", "2"}}, path, &error)) << error;
    EXPECT_EQ(ReadProfileText("S", "Int", "", path), "-42");
    // 3.5F has the bits 0x40600000, and the hexadecimal form is those bits, not the number's
    // decimal value.
    EXPECT_EQ(ReadProfileText("S", "Hex", "", path), "40600000");
    EXPECT_EQ(ReadProfileHexFloat("S", "Hex", 0.0F, path), 3.5F);
    EXPECT_EQ(ReadProfileText("new", "V", "", path), "5");
    EXPECT_EQ(ReadProfileText("S", "old", "", path), "2");
    EXPECT_EQ(ReadProfileText("S", "a", "", path), "x y");
    EXPECT_EQ(ReadProfileText("S", "b", "", path), "2");
    EXPECT_EQ(Bytes(path).substr(0, 8), "; kept\r\n");
}

// A file in UTF-16 or with a byte-order mark stays so when a value is written to it.
TEST_F(ProfileCases, AWriteKeepsTheFilesEncoding)
{
    const std::pair<std::string, std::string> files[] = {{kUtf16LeFile, "\xFF\xFE"},
                                                         {kUtf16BeFile, "\xFE\xFF"},
                                                         {"\xEF\xBB\xBF[S]\r\nk=1\r\n", "\xEF\xBB\xBF"}};
    for (const auto& [bytes, mark] : files) {
        SCOPED_TRACE(mark);
        const std::string path = File(bytes);
        std::string error;
        // The value comes in as UTF-8 and has to be converted to the file's own encoding; UTF-8
        // bytes put among UTF-16 units would spoil the text that follows.
        ASSERT_TRUE(WritePrivateProfileText("S", "n", "\xC3\xA9t\xC3\xA9", path, &error)) << error;
        EXPECT_EQ(Bytes(path).substr(0, mark.size()), mark);
        EXPECT_EQ(ReadProfileText("S", "n", "", path), "\xC3\xA9t\xC3\xA9");
        // The key that was there before must still decode after the rewrite.
        EXPECT_NE(ReadProfileText("S", "k", "", path), "");
    }
}

TEST_F(ProfileCases, NamesAndValuesThatWouldBreakTheFileAreRefused)
{
    const std::string before = "[S]\r\nk=1\r\n";
    const std::string path = File(before);
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // A line break in a value would start a new line, here even a new section. A "]" ends a
    // section name early, "=" ends a key early, and a key starting with "[", ";" or "#" would make
    // its line look like a header or a comment. Empty and blank names are refused too.
    const Case cases[] = {
        {"S", "k", "1\n[Evil]\nx=1"},
        {"S", "k", "a\rb"},
        {"S]x", "k", "1"},
        {"S", "a=b", "1"},
        {"S", "[T]", "1"},
        {"S", "; c", "1"},
        {"S", "#c", "1"},
        {"", "k", "1"},
        {"S", " ", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        std::string error;
        EXPECT_FALSE(WritePrivateProfileText(c.section, c.key, c.value, path, &error));
        EXPECT_FALSE(error.empty());
    }
    // All the refused writes went to this one file, so a single comparison shows that none of them
    // touched it.
    EXPECT_EQ(Bytes(path), before);
}

} // namespace
} // namespace molvex::util
