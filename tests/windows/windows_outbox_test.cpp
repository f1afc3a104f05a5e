// The station database's side on Windows: the outbox file (whole-file replace, the lock
// across handles), the station settings file, and a data source the system lacks.

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/station/outbox_file.h"
#include "app/station/station_database.h"
#include "util/host_name.h"
#include "util/private_profile.h"

namespace molvex {
namespace {

namespace fs = std::filesystem;

class WindowsOutbox : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps two runs at the same time apart. Clearing the folder first matters
        // because an id can come round again: an old outbox would break the tests that begin with
        // none.
        root_ = fs::temp_directory_path() / ("molvex-outbox-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        outbox_ = (root_ / "station-db-outbox.jsonl").string();
    }
    void TearDown() override
    {
        // The error_code overload does not throw, so a file that cannot be deleted does not fail a
        // test that has already passed.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // An absent outbox counts as a good read of no lines. A failed read is recorded as a test
    // failure here and then also gives no lines, so a caller expecting an empty list cannot pass
    // by mistake.
    std::vector<std::string> Read()
    {
        std::string error;
        const auto lines = ReadOutboxLines(outbox_, &error);
        EXPECT_TRUE(lines) << error;
        return lines ? *lines : std::vector<std::string>{};
    }

    // Every file in the folder but the outbox and its lock: what a replace left behind.
    std::vector<std::string> Strays()
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(root_)) {
            const std::string name = entry.path().filename().string();
            if (name != "station-db-outbox.jsonl" && name != "station-db-outbox.jsonl.lock") {
                names.push_back(name);
            }
        }
        return names;
    }

    fs::path root_;
    std::string outbox_;
};

TEST_F(WindowsOutbox, ReplacedUnderTheLockAndReadBackWhole)
{
    EXPECT_TRUE(Read().empty()); // absent: nothing waits
    OutboxLock lock;
    std::string why;
    ASSERT_TRUE(lock.Take(outbox_, &why)) << why;
    struct Case {
        std::vector<std::string> lines;
    };
    // The order matters, as each case is written over the one before. The 70,000-byte line must
    // come back as one line, not in pieces.
    const Case cases[] = {
        {{R"({"run_id":"a"})", R"({"run_id":"b"})", R"({"run_id":"c"})"}},
        {{R"({"run_id":"c"})"}}, // fewer lines over more: nothing of the old file stays
        {{std::string(70000, 'x'), R"({"run_id":"d"})"}},
    };
    for (const Case& c : cases) {
        std::string error;
        ASSERT_TRUE(ReplaceOutboxLines(outbox_, c.lines, &error)) << error;
        EXPECT_EQ(Read(), c.lines);
        EXPECT_EQ(Strays(), std::vector<std::string>{});
    }
    // Line feeds only, as on Linux.
    std::ifstream in(outbox_, std::ios::binary);
    // The extra parentheses around the first iterator keep the compiler from reading this as a
    // function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string(70000, 'x') + "\n" + R"({"run_id":"d"})" + "\n");
    // An open stream usually bars deletion of its file on Windows, and the next replace has to
    // delete it.
    in.close();

    std::string error;
    // No lines means no file: the outbox is removed, not left behind empty.
    ASSERT_TRUE(ReplaceOutboxLines(outbox_, {}, &error)) << error;
    EXPECT_FALSE(fs::exists(outbox_));
    EXPECT_TRUE(Read().empty());
    EXPECT_TRUE(ReplaceOutboxLines(outbox_, {}, &error)) << error; // already gone
}

TEST_F(WindowsOutbox, ReplaceOverAnOutboxSomeoneIsReading)
{
    std::string error;
    ASSERT_TRUE(ReplaceOutboxLines(outbox_, {"old"}, &error)) << error;
    // Another handle open on the outbox: the move replaces the file or says why, and
    // leaves nothing beside it.
    HANDLE reader = CreateFileA(outbox_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // The reader shares deletion, which a move over its file needs, yet whether the move succeeds
    // is left to the system. Both outcomes pass if they are whole: success with the new line, or a
    // message naming the outbox with the old line kept.
    const bool replaced = ReplaceOutboxLines(outbox_, {"new"}, &error);
    CloseHandle(reader);
    if (replaced) {
        EXPECT_EQ(Read(), std::vector<std::string>{"new"});
    } else {
        EXPECT_NE(error.find("cannot replace " + outbox_ + ": "), std::string::npos) << error;
        EXPECT_EQ(Read(), std::vector<std::string>{"old"});
    }
    EXPECT_EQ(Strays(), std::vector<std::string>{});
}

TEST_F(WindowsOutbox, SecondLockWaitsForTheFirst)
{
    // Held by pointer so that reset() can release the lock in the middle of the test.
    auto first = std::make_unique<OutboxLock>();
    std::string why;
    ASSERT_TRUE(first->Take(outbox_, &why)) << why;
    std::atomic<bool> trying{false};
    std::atomic<bool> held{false};
    // Plain variables will do for these two: the second thread writes them, and they are read here
    // after join().
    bool taken = false;
    std::string problem;
    std::thread second([&] {
        trying = true;
        OutboxLock lock;
        taken = lock.Take(outbox_, &problem); // a handle of its own: waits like another process would
        held = true;
    });
    // Looks every 10 ms and gives up after 60 s, returning the flag's last value, so a slow
    // machine has time.
    const auto waitFor = [](const std::atomic<bool>& flag) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!flag && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return flag.load();
    };
    ASSERT_TRUE(waitFor(trying));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // can only hide a fault, never make one
    EXPECT_FALSE(held);
    first.reset();
    EXPECT_TRUE(waitFor(held));
    second.join();
    EXPECT_TRUE(taken) << problem;
}

TEST_F(WindowsOutbox, HeldLockGivesWayAtTheDeadlineOrAtOnceToAStop)
{
    OutboxLock first;
    std::string why;
    ASSERT_TRUE(first.Take(outbox_, &why)) << why;
    OutboxLock second;
    bool held = false;
    // With an empty deadline and no stop function the call gives up instead of waiting. The third
    // field reports that the cause was another holder of the lock.
    EXPECT_FALSE(second.Take(outbox_, util::LockWait{{}, {}, &held}, &why));
    EXPECT_TRUE(held);
    EXPECT_EQ(why, outbox_ + ".lock is locked by another program");
    const auto later = std::chrono::steady_clock::now() + std::chrono::hours(1);
    // The deadline is an hour away, so an early return can come only from the stop function, and
    // the text says so.
    EXPECT_FALSE(second.Take(outbox_, util::LockWait{later, [] { return true; }, nullptr}, &why));
    EXPECT_EQ(why, "the wait for the lock on " + outbox_ + ".lock was stopped");
}

TEST_F(WindowsOutbox, LockWithoutAFolderSaysWhy)
{
    OutboxLock none;
    std::string why;
    EXPECT_FALSE(none.Take("", &why));
    EXPECT_NE(why.find("no outbox"), std::string::npos) << why;
    std::ofstream(root_ / "file") << "a file where a folder should be";
    OutboxLock refused;
    // Emptied so that the first refusal's text cannot satisfy the next check.
    why.clear();
    // A regular file stands where the folder should be, so the lock file cannot be made. The
    // message names the lock file, not the outbox.
    EXPECT_FALSE(refused.Take((root_ / "file" / "outbox.jsonl").string(), &why));
    EXPECT_NE(why.find("cannot open " + (root_ / "file" / "outbox.jsonl.lock").string() + ": "), std::string::npos)
        << why;
}

TEST_F(WindowsOutbox, StationSettingsReadAndWrittenInPlace)
{
    const std::string ini = (root_ / "station.ini").string();
    // Binary mode, as text mode would turn each \r\n into \r\r\n.
    std::ofstream(ini, std::ios::binary) << "; the station\r\n[StationDatabase]\r\nDataSource=factory\r\n";
    EXPECT_EQ(util::GetPrivateProfileText("StationDatabase", "DataSource", "", ini), "factory");
    std::string error;
    // Table is new and goes in at the end of its section, while DataSource keeps its place and
    // changes its value. The comment line and the line ends stay as they were.
    ASSERT_TRUE(util::WritePrivateProfileText("StationDatabase", "Table", "runs", ini, &error)) << error;
    ASSERT_TRUE(util::WritePrivateProfileText("StationDatabase", "DataSource", "line2", ini, &error)) << error;
    std::ifstream in(ini, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "; the station\r\n[StationDatabase]\r\nDataSource=line2\r\nTable=runs\r\n");
    in.close();
    EXPECT_EQ(Strays(), std::vector<std::string>{"station.ini"});
    EXPECT_EQ(util::GetPrivateProfileText("Absent", "Key", "fallback", (root_ / "absent.ini").string()), "fallback");
}

TEST_F(WindowsOutbox, UnknownDataSourceNamesTheRegistryAndTheRecordWaits)
{
    EXPECT_FALSE(util::HostName().empty());
    std::optional<StationDatabaseSettings> settings;
    std::string why;
    // Switched off is a valid setting, not an error: the call succeeds and leaves the settings
    // empty.
    ASSERT_TRUE(ReadStationDatabaseSettings(std::string(kDatabaseOff), settings, &why)) << why;
    EXPECT_FALSE(settings);
    ASSERT_TRUE(ReadStationDatabaseSettings(std::string("no_such_station_db"), settings, &why)) << why;
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->station, util::HostName());

    std::string problem;
    EXPECT_FALSE(DataSourceKnown("no_such_station_db", &problem));
    EXPECT_NE(problem.find("\"no_such_station_db\" not found in the ODBC data sources of the registry"),
              std::string::npos)
        << problem;

    std::string error;
    ASSERT_TRUE(ReplaceOutboxLines(outbox_, {R"({"run_id":"r1","station":"s","record":{}})"}, &error)) << error;
    const StationDatabase database(*settings, outbox_);
    const FlushResult result = database.Flush();
    EXPECT_EQ(result.sent, 0);
    EXPECT_EQ(result.waiting, 1);
    // The flush passes on the same cause that DataSourceKnown gave, so the two texts must stay in
    // step.
    EXPECT_NE(result.problem.find(problem), std::string::npos) << result.problem;
    EXPECT_EQ(Read().size(), 1U);
}

} // namespace
} // namespace molvex
