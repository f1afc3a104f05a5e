// The outbox's lock: once taken it keeps everyone else out until it ends, and when it
// cannot be taken it says why.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "app/station/outbox_file.h"
#include "tests/util/temp_folder.h"

namespace molvex {
namespace {

using util::testing::TempFolder;
using util::testing::WriteBytes;

// Whether another open of the lock file, as another process's would be, gets the lock now.
bool OthersMayLock(const std::string& outbox)
{
    const int fd = ::open((outbox + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        ADD_FAILURE() << "no lock file beside " << outbox;
        return false;
    }
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

TEST(OutboxLockTest, HeldFromTakeUntilItEnds)
{
    const TempFolder temp;
    const std::string outbox = temp.File("state/tool/station-db-outbox.jsonl"); // folders made by the lock
    std::string why;
    {
        OutboxLock lock;
        ASSERT_TRUE(lock.Take(outbox, &why)) << why;
        EXPECT_EQ(why, "");
        EXPECT_FALSE(OthersMayLock(outbox));
    }
    EXPECT_TRUE(OthersMayLock(outbox));
}

// Held by another program: given up at the deadline, or at once when a stop is asked for.
TEST(OutboxLockTest, HeldByAnotherIsWaitedForOnlyAsAllowed)
{
    const TempFolder temp;
    const std::string outbox = temp.File("station-db-outbox.jsonl");
    WriteBytes(outbox + ".lock", "");
    const int other = ::open((outbox + ".lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    std::string why;
    {
        OutboxLock lock;
        bool held = false;
        EXPECT_FALSE(lock.Take(outbox, util::LockWait{{}, {}, &held}, &why));
        EXPECT_TRUE(held);
        EXPECT_EQ(why, outbox + ".lock is locked by another program");
    }
    {
        OutboxLock lock;
        const auto later = std::chrono::steady_clock::now() + std::chrono::hours(1);
        EXPECT_FALSE(lock.Take(outbox, util::LockWait{later, [] { return true; }, nullptr}, &why));
        EXPECT_EQ(why, "the wait for the lock on " + outbox + ".lock was stopped");
    }
    ::close(other);
    OutboxLock lock;
    EXPECT_TRUE(lock.Take(outbox, util::LockWait{}, &why)) << why;
}

TEST(OutboxLockTest, NotTakenSaysWhy)
{
    const TempFolder temp;
    WriteBytes(temp.File("file"), "a file where a folder should be");
    std::filesystem::create_symlink(temp.File("elsewhere"), temp.File("linked.jsonl.lock"));
    ASSERT_EQ(::mkfifo(temp.File("fifo.jsonl.lock").c_str(), 0600), 0);
    std::filesystem::create_directory(temp.File("folder.jsonl.lock"));
    struct Case {
        std::string outbox;
        std::string why;
    };
    const Case cases[] = {
        {"", "no outbox: neither $XDG_STATE_HOME nor $HOME names a folder"},
        {temp.File("file/outbox.jsonl"), "cannot open " + temp.File("file/outbox.jsonl.lock") + ": Not a directory"},
        {temp.File("linked.jsonl"),
         temp.File("linked.jsonl.lock") + " is a symbolic link; it is neither written nor read through links"},
        {temp.File("fifo.jsonl"), temp.File("fifo.jsonl.lock") + " is not a regular file: it is a FIFO"},
        {temp.File("folder.jsonl"), "cannot open " + temp.File("folder.jsonl.lock") + ": Is a directory"},
    };
    for (const Case& c : cases) {
        OutboxLock lock;
        std::string why;
        EXPECT_FALSE(lock.Take(c.outbox, &why)) << c.outbox;
        EXPECT_EQ(why, c.why);
    }
    EXPECT_FALSE(std::filesystem::exists(temp.File("elsewhere"))); // the link was not followed
}

} // namespace
} // namespace molvex
