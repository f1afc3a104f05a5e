// The support library's own file and folder on Windows, and the system's words for its
// error codes as the causes carry them.

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "util/files.h"
#include "util/path_text.h"
#include "util/system_error.h"

namespace molvex::util {
namespace {

namespace fs = std::filesystem;

TEST(WindowsFiles, FileExistsForFilesButNotFoldersOrMissingPaths)
{
    const fs::path root = fs::temp_directory_path() / ("molvex-files-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(root);
    std::ofstream(root / "present.txt") << "x";
    EXPECT_TRUE(FileExists(TextOfPath(root / "present.txt")));
    EXPECT_FALSE(FileExists(TextOfPath(root / "absent.txt")));
    EXPECT_FALSE(FileExists(TextOfPath(root)));
    EXPECT_FALSE(FileExists(""));
    std::error_code ec;
    fs::remove_all(root, ec);
}

TEST(WindowsFiles, ModuleFolderIsThisProgramsFolder)
{
    const std::string folder = GetModuleFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '\\');
    wchar_t exe[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(nullptr, exe, MAX_PATH), 0U);
    EXPECT_EQ(PathFromText(folder), fs::path(exe).parent_path());
}

// One line without the full stop and line break the system ends its texts with; a code
// without a text is still named.
TEST(WindowsFiles, SystemErrorTextIsOneLineOfTheSystemsWords)
{
    const std::string text = SystemErrorText(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.') << text;
    EXPECT_EQ(SystemErrorText("cannot open C:\\x", ERROR_FILE_NOT_FOUND), "cannot open C:\\x: " + text);
    EXPECT_EQ(SystemErrorText(0x2F1E0BADLL), "error 790498221");
}

} // namespace
} // namespace molvex::util
