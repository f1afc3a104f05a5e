// The station's files on Windows: where they go, the backup's new-file-only move, the
// log's and the outbox's whole lines (on a full disk too) never through a link, and the
// local date in the C locale.

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/procedure/local_date.h"
#include "app/station/station_files.h"
#include "util/small_file.h"
#include "util/path_text.h"
#include "util/utc_time.h"
#include "util/wide_text_win.h"

namespace molvex {
namespace {

namespace fs = std::filesystem;

// Runs the station's backup, log and date functions on real files and looks at the exact bytes
// they leave. The fixture points both XDG variables at a temporary folder, so functions that take
// no folder, such as SaveBackup and ListBackups, work there and not in the user's own data. Tests
// that need another place set the variables again, and TearDown clears them. The lock, link and
// full-disk tests build their obstacle with Windows calls, then check both the error text and that
// the existing content is unharmed. Tests whose obstacle cannot be made on this machine are
// skipped.
void SetVariable(const char* name, const std::string& value)
{
    _putenv_s(name, value.c_str());
}

// Binary mode keeps a stray \r visible to the comparisons. A file that cannot be opened gives an
// empty text and no error, so compare with a text that is not empty.
std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The environment belongs to the whole process, so tests built on this fixture cannot run side by
// side in one process.
class WindowsStationFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("molvex-station-" + std::to_string(GetCurrentProcessId()));
        fs::create_directories(root_);
        SetVariable("XDG_DATA_HOME", root_.string());
        SetVariable("XDG_STATE_HOME", root_.string());
    }
    void TearDown() override
    {
        // _putenv_s removes a variable when it is given an empty value, so the next test does not
        // inherit this folder.
        SetVariable("XDG_DATA_HOME", "");
        SetVariable("XDG_STATE_HOME", "");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root_;
};

TEST_F(WindowsStationFiles, FoldersFollowXdgWhenAbsoluteElseLocalAppData)
{
    const char* local = std::getenv("LOCALAPPDATA");
    // Has to stop the test here: building a path from a null pointer is undefined.
    ASSERT_NE(local, nullptr);
    const std::string tool = (fs::path(local) / kToolFolder).string();
    struct Case {
        std::string value;
        std::string backups;
        std::string log;
    };
    // Only the first value is absolute and is followed. The last has a root folder but no drive,
    // and Windows calls a path absolute only with both, so it falls back to LOCALAPPDATA like the
    // empty and the relative one.
    const Case cases[] = {
        {root_.string(), (root_ / kToolFolder / "backups").string(),
         (root_ / kToolFolder / "station-log.jsonl").string()},
        {"", tool + "\\backups", tool + "\\station-log.jsonl"},
        {"relative\\folder", tool + "\\backups", tool + "\\station-log.jsonl"},
        // A Unix path is no absolute Windows path.
        {"/home/someone/.local/share", tool + "\\backups", tool + "\\station-log.jsonl"},
    };
    for (const Case& c : cases) {
        // Both variables get the same value, so a failure here does not tell which of them a path
        // followed.
        SetVariable("XDG_DATA_HOME", c.value);
        SetVariable("XDG_STATE_HOME", c.value);
        EXPECT_EQ(BackupFolder(), c.backups) << "XDG value '" << c.value << "'";
        EXPECT_EQ(StationLogPath(), c.log) << "XDG value '" << c.value << "'";
    }
}

TEST_F(WindowsStationFiles, ABackupIsNeverReplacedAndLeavesNoTemporaryFile)
{
    ee::Backup backup;
    backup.time = "2026-03-05T14:07:09Z";
    backup.program = "k410-init";
    backup.port = "COM7";
    backup.device = "\\\\.\\COM7";
    backup.serialNumber = "SN-1";
    backup.bank0.fill(0x11);
    backup.bank1.fill(0x22);
    std::string error;
    const std::optional<std::string> first = SaveBackup(backup, &error);
    ASSERT_TRUE(first) << error;
    const std::string firstText = ReadAll(*first);
    // Changed so that the two backups differ: had the second been written over the first, the
    // comparison with firstText would show it.
    backup.bank0.fill(0x33);
    const std::optional<std::string> second = SaveBackup(backup, &error);
    ASSERT_TRUE(second) << error;
    EXPECT_NE(*first, *second);
    // The time loses its dashes and colons, as a colon is not allowed in a Windows file name:
    // 2026-03-05T14:07:09Z becomes 20260305T140709Z. Time, port and serial number are the same for
    // both backups, so the second name gets -2 at its end.
    EXPECT_EQ(fs::path(*first).filename().string(), "20260305T140709Z-COM7-SN-1.k410ee");
    EXPECT_EQ(fs::path(*second).filename().string(), "20260305T140709Z-COM7-SN-1-2.k410ee");
    EXPECT_EQ(ReadAll(*first), firstText) << "the first backup is untouched";
    EXPECT_EQ(firstText.find('\r'), std::string::npos) << "the same bytes as on Linux";

    const std::optional<ee::Backup> loaded = LoadBackup(*second, &error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->bank0, backup.bank0);
    EXPECT_EQ(loaded->bank1, backup.bank1);
    EXPECT_EQ(ListBackups().size(), 2U);
    int files = 0;
    // Walks the folder itself because ListBackups may pass over files that are no backups, and a
    // temporary file left behind is just what is looked for.
    for (const auto& entry : fs::directory_iterator(BackupFolder())) {
        EXPECT_EQ(entry.path().extension(), kBackupSuffix) << entry.path();
        ++files;
    }
    EXPECT_EQ(files, 2);
}

TEST_F(WindowsStationFiles, AFileThatIsNotABackupIsRefused)
{
    const fs::path file = root_ / "short.k410ee";
    // One line and no bank data, so the file opens but cannot be loaded. A missing file, tried
    // next, has to give a different message.
    std::ofstream(file, std::ios::binary) << "K410 EE backup 1\n";
    std::string error;
    EXPECT_FALSE(LoadBackup(file.string(), &error));
    EXPECT_TRUE(error.starts_with(file.string() + " is not a whole EE backup: ")) << error;
    EXPECT_FALSE(LoadBackup((root_ / "missing.k410ee").string(), &error));
    EXPECT_TRUE(error.starts_with("cannot open ")) << error;
}

TEST_F(WindowsStationFiles, LogLinesAreAppendedWhole)
{
    const std::string path = StationLogPath();
    std::string error;
    // The fixture makes only the root, not the tool's folder below it, so the first append has to
    // succeed without one.
    ASSERT_TRUE(AppendLine(path, "{\"a\":1}", &error)) << error;
    ASSERT_TRUE(AppendLine(path, "{\"b\":2}", &error)) << error;
    EXPECT_EQ(ReadAll(path), "{\"a\":1}\n{\"b\":2}\n");
}

TEST_F(WindowsStationFiles, ALineTornByAnythingElseIsEndedBeforeTheNext)
{
    const std::string path = StationLogPath();
    std::string error;
    ASSERT_TRUE(AppendLine(path, "{\"run\":1}", &error)) << error;
    // The temporary stream closes at the end of this statement, so its handle is gone before the
    // next append. It leaves a piece without a line feed.
    std::ofstream(path, std::ios::binary | std::ios::app) << "{\"ru";
    ASSERT_TRUE(AppendLine(path, "{\"run\":2}", &error)) << error;
    // The torn piece is kept and closed with a line feed. Without that, the next record would be
    // joined to it and both would be unreadable.
    EXPECT_EQ(ReadAll(path), "{\"run\":1}\n{\"ru\n{\"run\":2}\n");
}

// Another program holding the log's writers' lock (the byte far beyond its end, through a
// handle of its own) holds a line back only as long as the caller allows, and not at all
// once a stop is asked for.
TEST_F(WindowsStationFiles, AHeldLockIsWaitedForOnlyAsAllowed)
{
    const std::string path = StationLogPath();
    std::string error;
    ASSERT_TRUE(AppendLine(path, "{\"run\":1}", &error)) << error;
    // The handle shares reading and writing. Otherwise the append would already fail when it opens
    // the file and never get as far as the lock.
    HANDLE other =
        CreateFileW(util::WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    OVERLAPPED beyond = {};
    // Together the two halves give offset 0x7FFFFFFFFFFFFFFF, the largest a signed 64-bit number
    // holds. Windows enforces a lock on the bytes it covers, so one this far out leaves the log
    // readable and writable. It works only among programs that lock this same byte, so the numbers
    // here must match those AppendLine uses.
    beyond.Offset = MAXDWORD;
    beyond.OffsetHigh = 0x7FFFFFFF;
    ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &beyond));
    bool held = false;
    // The empty deadline allows no waiting, and held reports that another program was the reason.
    EXPECT_FALSE(AppendLine(path, "{\"run\":2}", util::LockWait{{}, {}, &held}, &error));
    EXPECT_TRUE(held);
    EXPECT_EQ(error, path + " is locked by another program");
    const auto later = std::chrono::steady_clock::now() + std::chrono::hours(1);
    // With an hour still to go, only the stop function can end this wait early.
    EXPECT_FALSE(AppendLine(path, "{\"run\":2}", util::LockWait{later, [] { return true; }, nullptr}, &error));
    EXPECT_EQ(error, "the wait for the lock on " + path + " was stopped");
    // Has to name the same range that was locked.
    UnlockFileEx(other, 0, 1, 0, &beyond);
    CloseHandle(other);
    ASSERT_TRUE(AppendLine(path, "{\"run\":3}", util::LockWait{}, &error)) << error;
    // Neither of the two refused lines left anything in the log.
    EXPECT_EQ(ReadAll(path), "{\"run\":1}\n{\"run\":3}\n");
}

TEST_F(WindowsStationFiles, AHardLinkAtTheLogsNameIsNotWrittenThrough)
{
    const fs::path victim = root_ / "victim.jsonl";
    std::ofstream(victim, std::ios::binary) << "untouched\n";
    const std::string path = StationLogPath();
    // The log's folder does not exist yet, and a link cannot be made in a missing folder.
    fs::create_directories(fs::path(path).parent_path());
    // Both names lie under the same root because a hard link cannot cross volumes. Some file
    // systems have no hard links at all, hence the skip.
    if (!CreateHardLinkW(util::WideFromUtf8(path).c_str(), victim.wstring().c_str(), nullptr)) {
        GTEST_SKIP() << "no hard links here";
    }
    std::string error;
    EXPECT_FALSE(AppendLine(path, "{}", &error));
    EXPECT_EQ(error, path + " has other names (hard links); it is not written through them");
    // Both names lead to the same data, so a line written to the log would show up here.
    EXPECT_EQ(ReadAll(victim), "untouched\n");
}

TEST_F(WindowsStationFiles, APlantedLinkIsNeitherWrittenNorReadThrough)
{
    const fs::path victim = root_ / "victim.jsonl";
    std::ofstream(victim, std::ios::binary) << "untouched\n";
    const fs::path link = root_ / "station-db-outbox.jsonl";
    // Wine answers yes and makes nothing.
    if (!CreateSymbolicLinkA(link.string().c_str(), victim.string().c_str(), 0) ||
        GetFileAttributesA(link.string().c_str()) == INVALID_FILE_ATTRIBUTES) {
        // Making a symbolic link takes a privilege that ordinary accounts often lack, so a refusal
        // says nothing about the code under test.
        GTEST_SKIP() << "no symbolic links here";
    }
    std::string error;
    EXPECT_FALSE(AppendLine(link.string(), "{}", &error));
    EXPECT_EQ(error, link.string() + " is a symbolic link; it is neither written nor read through links");
    // Reading is refused with the same text as writing, so content from elsewhere cannot come in
    // through the outbox's name.
    EXPECT_FALSE(util::ReadKeptFile(link.string(), kMaxOutboxFileBytes, &error));
    EXPECT_EQ(error, link.string() + " is a symbolic link; it is neither written nor read through links");
    EXPECT_EQ(ReadAll(victim), "untouched\n");
}

// Fills the volume that $MOLVEX_FULL_DISK names (a small one: the Windows round maps a
// tmpfs to a drive letter) with a file of its own, removed with the object.
class FullVolume {
public:
    explicit FullVolume(const fs::path& folder) : filler_(folder / "filler.bin")
    {
        HANDLE file = CreateFileA(filler_.string().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        // full_ stays false, and the test stops at its check of Full() instead of running on a
        // disk with room.
        if (file == INVALID_HANDLE_VALUE) {
            return;
        }
        const std::string block(4096, '#');
        DWORD written = 0;
        while (WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) &&
               written == block.size()) {
        }
        // The loop ends on a failed write or on a short one. A short write can succeed without
        // setting an error, so the count is checked too. The error has to be read before
        // CloseHandle, which may change it.
        full_ = GetLastError() == ERROR_DISK_FULL || written < block.size();
        CloseHandle(file);
    }
    // Gives the room back, which the test needs for its last append.
    ~FullVolume() { DeleteFileA(filler_.string().c_str()); }
    FullVolume(const FullVolume&) = delete;
    FullVolume& operator=(const FullVolume&) = delete;
    bool Full() const { return full_; }

private:
    fs::path filler_;
    bool full_ = false;
};

// A full disk: the line that did not fit is taken back, as on Linux, so that the next
// run's line, once there is room, stands whole on its own line. The log and the outbox
// are appended to alike.
TEST_F(WindowsStationFiles, AShortWriteOnAFullDiskIsTakenBack)
{
    const char* volume = std::getenv("MOLVEX_FULL_DISK");
    if (volume == nullptr || volume[0] == '\0') {
        GTEST_SKIP() << "MOLVEX_FULL_DISK names no small volume to fill";
    }
    const fs::path folder = fs::path(volume) / ("molvex-full-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder);
    // The same steps for both names, each starting with no file because the last step of a turn
    // removes it.
    for (const char* name : {"station-log.jsonl", "station-db-outbox.jsonl"}) {
        SCOPED_TRACE(name);
        const std::string path = (folder / name).string();
        std::string error;
        // Written while there is room, so there is a whole line that must survive the failed
        // append.
        ASSERT_TRUE(AppendLine(path, "{\"run\":1}", &error)) << error;
        {
            // Lives only in this inner block: the volume is full up to the closing brace and has
            // room again after it.
            const FullVolume full(folder);
            ASSERT_TRUE(full.Full());
            // Longer than the room left in the file's last block.
            const std::string line = "{\"run\":2,\"message\":\"" + std::string(20000, 'x') + "\"}";
            // The line is 20,022 bytes long, several times the filler's 4,096-byte block. A part
            // of it may still fit, and that part has to be cut off again.
            EXPECT_FALSE(AppendLine(path, line, &error));
            EXPECT_TRUE(error.starts_with(path + ": the line did not fit and was taken back: ")) << error;
            EXPECT_EQ(ReadAll(path), "{\"run\":1}\n");
        }
        ASSERT_TRUE(AppendLine(path, "{\"run\":3}", &error)) << error;
        EXPECT_EQ(ReadAll(path), "{\"run\":1}\n{\"run\":3}\n");
        fs::remove(path);
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// A folder under a user's own name, in scripts no ANSI code page holds, is that very
// folder: the backup and the log are written into it, found in it and read back.
TEST_F(WindowsStationFiles, FoldersUnderAnyNameAreThemselves)
{
    // The names are UTF-8 bytes written as escapes, so the encoding of the source does not matter:
    // \xC3\xAB is U+00EB. A hex escape takes in all hex digits that follow, so a new name must not
    // have a digit or a letter from a to f right after one.
    const std::vector<std::string> names{"Zo\xC3\xAB", "\xC5\xA0imon", "\xE6\xB5\x8B\xE8\xAF\x95", "\xC5\x81ukasz",
                                         "\xCE\xA9mega"};
    for (const std::string& name : names) {
        const std::string folder = util::TextOfPath(root_) + "\\" + name;
        // Set through the wide call, since the narrow one would pass the name through the ANSI
        // code page, which cannot hold all of these.
        _wputenv_s(L"XDG_DATA_HOME", util::WideFromUtf8(folder).c_str());
        _wputenv_s(L"XDG_STATE_HOME", util::WideFromUtf8(folder).c_str());
        EXPECT_EQ(BackupFolder(), folder + "\\" + kToolFolder + "\\backups") << name;

        ee::Backup backup;
        backup.time = "2026-03-05T14:07:09Z";
        backup.port = "COM7";
        backup.serialNumber = "SN-1";
        std::string error;
        const std::optional<std::string> saved = SaveBackup(backup, &error);
        ASSERT_TRUE(saved) << name << ": " << error;
        EXPECT_TRUE(saved->starts_with(folder + "\\")) << *saved;
        // Asks the system for the exact wide name. A backup saved under a converted, similar name
        // would not be found here.
        EXPECT_NE(GetFileAttributesW(util::WideFromUtf8(*saved).c_str()), INVALID_FILE_ATTRIBUTES) << *saved;
        EXPECT_TRUE(LoadBackup(*saved, &error)) << error;
        // One backup and not more, because each name has a folder of its own and the earlier ones
        // are not listed.
        ASSERT_EQ(ListBackups().size(), 1U) << name;
        EXPECT_EQ(ListBackups()[0].path, *saved);
        EXPECT_TRUE(AppendLine(StationLogPath(), "{}", &error)) << error;
        EXPECT_NE(GetFileAttributesW(util::WideFromUtf8(folder + "\\" + kToolFolder + "\\station-log.jsonl").c_str()),
                  INVALID_FILE_ATTRIBUTES)
            << name;
    }
    // Nothing went to a look-alike beside them.
    int folders = 0;
    for (const auto& entry : fs::directory_iterator(root_)) {
        const std::string name = util::TextOfPath(entry.path().filename());
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        ++folders;
    }
    // Each entry found is one of the names and the counts agree, so no folder is missing and none
    // is extra.
    EXPECT_EQ(folders, static_cast<int>(names.size()));
}

TEST(WindowsDates, InTheCLocale)
{
    // Matches a text such as 05-Mar-26. A month name in the user's language could have another
    // length or other letters and would fail.
    EXPECT_TRUE(std::regex_match(LocalDateText("%d-%b-%y"), std::regex("[0-3][0-9]-[A-Z][a-z][a-z]-[0-9][0-9]")))
        << LocalDateText("%d-%b-%y");
    // The eight characters after the T are the time with its colons, as in 2026-03-05T14:07:09Z.
    EXPECT_TRUE(std::regex_match(util::UtcTimeText(), std::regex("20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-9:]{8}Z")))
        << util::UtcTimeText();
}

} // namespace
} // namespace molvex
