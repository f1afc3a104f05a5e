// The station's files as a careless or hostile neighbour meets them: the log's line is
// whole or absent and never follows a planted link; the tool's folders are the user's
// alone; the files it reads (backups, batch files) are regular files of bounded size.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/station/outbox_file.h"
#include "app/station/station_files.h"
#include "util/small_file.h"
#include "tests/util/temp_folder.h"

namespace molvex {
namespace {

namespace fs = std::filesystem;
using util::testing::TempFolder;

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The process's umask, for a scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : saved_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(saved_); }

private:
    mode_t saved_;
};

// Writes beyond `bytes` into any file fail short, as on a nearly full disk.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }

private:
    rlimit saved_{};
    sighandler_t previous_;
};

class StationFilesTest : public ::testing::Test {
protected:
    TempFolder temp;
    std::string log = temp.File("state/molvex-settings-update/station-log.jsonl");
    std::string error;
};

TEST_F(StationFilesTest, FoldersAreMadeForTheUserAloneWhateverTheUmask)
{
    const ScopedUmask open(0);
    ASSERT_TRUE(AppendLine(log, "{}", &error)) << error;
    for (const std::string& folder : {temp.File("state"), temp.File("state/molvex-settings-update")}) {
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700U) << folder;
    }
    struct stat top {};
    ASSERT_EQ(::stat(temp.Path().c_str(), &top), 0);
    EXPECT_EQ(top.st_mode & 07777, 0700U); // mkdtemp's own, left as it was
}

// Neither a symbolic link nor a hard link planted at the log's name is written through.
TEST_F(StationFilesTest, APlantedLinkIsNotFollowed)
{
    const std::string victim = temp.File("victim");
    fs::create_directories(fs::path(log).parent_path());
    struct Case {
        void (*plant)(const fs::path& victim, const fs::path& at);
        std::string refusal;
    };
    const Case cases[] = {
        {[](const fs::path& to, const fs::path& at) { fs::create_symlink(to, at); },
         log + " is a symbolic link; it is neither written nor read through links"},
        {[](const fs::path& to, const fs::path& at) { fs::create_hard_link(to, at); },
         log + " has other names (hard links); it is not written through them"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusal);
        fs::remove(log);
        std::ofstream(victim) << "untouched\n";
        c.plant(victim, log);
        EXPECT_FALSE(AppendLine(log, "{\"a\":1}", &error));
        EXPECT_EQ(error, c.refusal);
        EXPECT_EQ(Contents(victim), "untouched\n");
    }
}

// Another program holding the log's lock (`flock station-log.jsonl sleep 15`) holds a
// line back no longer than the caller allows, and not at all once a stop is asked for.
TEST_F(StationFilesTest, AHeldLockIsWaitedForOnlyAsAllowed)
{
    ASSERT_TRUE(AppendLine(log, "{\"run\":1}", &error)) << error;
    const int other = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    bool held = false;
    EXPECT_FALSE(AppendLine(log, "{\"run\":2}", util::LockWait{{}, {}, &held}, &error)); // tried once
    EXPECT_TRUE(held);
    EXPECT_EQ(error, log + " is locked by another program");
    const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(150);
    EXPECT_FALSE(AppendLine(log, "{\"run\":2}", util::LockWait{soon, {}, nullptr}, &error));
    EXPECT_EQ(error.rfind(log + " is locked by another program (waited 0.", 0), 0U) << error;
    int asked = 0;
    const auto later = std::chrono::steady_clock::now() + std::chrono::hours(1);
    EXPECT_FALSE(
        AppendLine(log, "{\"run\":2}", util::LockWait{later, [&asked] { return ++asked >= 3; }, nullptr}, &error));
    EXPECT_EQ(error, "the wait for the lock on " + log + " was stopped");
    EXPECT_EQ(asked, 3);
    ::close(other);
    held = true;
    ASSERT_TRUE(AppendLine(log, "{\"run\":3}", util::LockWait{{}, {}, &held}, &error)) << error;
    EXPECT_FALSE(held);
    EXPECT_EQ(Contents(log), "{\"run\":1}\n{\"run\":3}\n");
}

TEST_F(StationFilesTest, AFifoOrAFolderAtTheLogsNameIsRefusedAtOnce)
{
    fs::create_directories(fs::path(log).parent_path());
    ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
    EXPECT_FALSE(AppendLine(log, "{}", &error)); // would block for a reader if opened plainly
    EXPECT_NE(error.find("not a regular file: it is a FIFO"), std::string::npos) << error;
    fs::remove(log);
    fs::create_directory(log);
    EXPECT_FALSE(AppendLine(log, "{}", &error));
    EXPECT_FALSE(error.empty());
}

TEST_F(StationFilesTest, AShortWriteIsTakenBackAndTheNextLineStandsAlone)
{
    ASSERT_TRUE(AppendLine(log, "{\"run\":1}", &error)) << error;
    const std::string before = Contents(log);
    {
        const ScopedFileSizeLimit nearlyFull(before.size() + 5);
        EXPECT_FALSE(AppendLine(log, "{\"run\":2,\"message\":\"a line longer than the room left\"}", &error));
    }
    EXPECT_NE(error.find("taken back"), std::string::npos) << error;
    EXPECT_EQ(Contents(log), before);
    ASSERT_TRUE(AppendLine(log, "{\"run\":3}", &error)) << error;
    EXPECT_EQ(Contents(log), "{\"run\":1}\n{\"run\":3}\n");
}

TEST_F(StationFilesTest, ALineTornByAnythingElseIsEndedBeforeTheNext)
{
    fs::create_directories(fs::path(log).parent_path());
    std::ofstream(log, std::ios::binary) << "{\"run\":1}\n{\"ru";
    ASSERT_TRUE(AppendLine(log, "{\"run\":2}", &error)) << error;
    EXPECT_EQ(Contents(log), "{\"run\":1}\n{\"ru\n{\"run\":2}\n");
}

// Only a regular file of bounded size is read; anything else is refused without blocking.
TEST_F(StationFilesTest, OnlyBoundedRegularFilesAreRead)
{
    const std::string fifo = temp.File("fifo.k410ee");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = temp.File("big");
    {
        std::ofstream out(big, std::ios::binary);
        out << std::string(kMaxBackupFileBytes + 1, '#');
    }
    const std::string small = temp.File("small");
    std::ofstream(small) << "7 SN-1\n";
    const std::pair<std::string, std::string> cases[] = {
        {fifo, "is not a regular file: it is a FIFO"},
        {temp.Path(), "is not a regular file: it is a directory"},
        {"/dev/zero", "is not a regular file: it is a character device"},
        {big, "is too long: more than 1048576 bytes, far beyond any such file"},
        {temp.File("missing"), "cannot open"},
    };
    for (const auto& [path, refusal] : cases) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(util::ReadSmallFile(path, kMaxBackupFileBytes, &error));
        EXPECT_NE(error.find(refusal), std::string::npos) << error;
        EXPECT_FALSE(LoadBackup(path, &error));
        EXPECT_NE(error.find(refusal), std::string::npos) << error;
    }
    EXPECT_EQ(util::ReadSmallFile(small, kMaxBatchFileBytes, &error), "7 SN-1\n");
}

// The tool's own files (the outbox) are read only as themselves: not through a link, not
// from a FIFO; an absent one reads as empty.
TEST_F(StationFilesTest, AKeptFileIsReadOnlyAsARegularFileOfItsOwn)
{
    const std::string target = temp.File("another-stations.jsonl");
    std::ofstream(target) << "{\"theirs\":1}\n";
    const std::string link = temp.File("link.jsonl");
    fs::create_symlink(target, link);
    const std::string fifo = temp.File("fifo.jsonl");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, std::string> refused[] = {
        {link, link + " is a symbolic link; it is neither written nor read through links"},
        {fifo, fifo + " is not a regular file: it is a FIFO"},
        {temp.Path(), temp.Path() + " is not a regular file: it is a directory"},
    };
    for (const auto& [path, refusal] : refused) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(util::ReadKeptFile(path, kMaxOutboxFileBytes, &error));
        EXPECT_EQ(error, refusal);
        EXPECT_FALSE(AppendLine(path, "{}", &error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
    EXPECT_EQ(Contents(target), "{\"theirs\":1}\n");
    EXPECT_EQ(util::ReadKeptFile(temp.File("absent.jsonl"), kMaxOutboxFileBytes, &error), "");
    EXPECT_EQ(util::ReadKeptFile(target, kMaxOutboxFileBytes, &error), "{\"theirs\":1}\n");
    EXPECT_FALSE(util::ReadKeptFile(target, 4, &error));
    EXPECT_NE(error.find("is too long"), std::string::npos) << error;
}

// The outbox is read in pieces: lines far longer than a piece, and lines that end right at
// a piece's edge, still come out whole and in order, the last one even without its end.
TEST_F(StationFilesTest, OutboxLinesComeOutWholeAcrossThePiecesTheyAreReadIn)
{
    const std::string outbox = temp.File("station-db-outbox.jsonl");
    const std::vector<std::string> written{std::string(200000, 'a'), "b",   std::string(65535, 'c'), "d",
                                           std::string(65536, 'e'),  "last"};
    {
        std::ofstream out(outbox, std::ios::binary);
        for (const std::string& line : written) {
            out << line << (&line == &written.back() ? "" : "\n\n");
        }
    }
    EXPECT_EQ(ReadOutboxLines(outbox, &error), written) << error;
}

} // namespace
} // namespace molvex
