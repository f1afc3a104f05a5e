/*
 * Checks a file-existence test and a lookup of the running program's folder against real paths on
 * disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_folder.h"
#include "util/files.h"

namespace molvex::util {
namespace {

using testing::TempFolder;

TEST(FileExists, FilesButNotFoldersOrMissingPaths)
{
    TempFolder folder;
    testing::WriteBytes(folder.File("present.txt"), "x");
    // A file with no bytes still exists, so length must not decide the answer.
    testing::WriteBytes(folder.File("empty"), "");
    EXPECT_TRUE(FileExists(folder.File("present.txt")));
    EXPECT_TRUE(FileExists(folder.File("empty")));
    EXPECT_FALSE(FileExists(folder.File("absent.txt")));
    EXPECT_FALSE(FileExists(folder.Path()));
    EXPECT_FALSE(FileExists(""));
}

TEST(GetModuleFolder, IsTheFolderOfThisTestProgram)
{
    const std::string folder = GetModuleFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '/');
    char exe[4096] = {};
    // readlink adds no terminator; the zero-filled array and the byte held back supply one.
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(folder + "/util_test", std::string(exe));
}

} // namespace
} // namespace molvex::util
