// What the station's records hold and leave behind, through a real SQLite database over
// ODBC: serial numbers byte for byte (two that differ in one byte are two records, in the
// log, the database and the backups alike), and no file in the home folder that nobody
// asked for.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/cli/exit_status.h"
#include "app/init/k410_init.h"
#include "app/station/station_files.h"
#include "tests/app/init/init_in_process.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/virtual_platform.h"
#include "util/odbc_session.h"
#include "util/text_cleanup.h"

namespace molvex {
namespace {

namespace fs = std::filesystem;
using testing::FileLines;
using testing::ScopedPlatform;
using testing::SimulatedUnit;
using testing::VirtualPlatform;

constexpr const char* kSource = "k410_records_sqlite";

// unixODBC takes $ODBCSYSINI once per process: one folder for the whole program, with a
// SQLite data source and no user file.
class OdbcFolder : public ::testing::Environment {
public:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "molvex-records-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Path() = pattern;
        std::ofstream(pattern + "/odbcinst.ini") << "[SQLite3 test]\nDriver=" << MOLVEX_SQLITE_ODBC_DRIVER << "\n";
        std::ofstream(pattern + "/odbc.ini")
            << "[" << kSource << "]\nDriver=SQLite3 test\nDatabase=" << pattern << "/runs.db\n";
        ::setenv("ODBCSYSINI", pattern.c_str(), 1);
        ::unsetenv("ODBCINI");
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(Path(), ec);
    }
    static std::string& Path()
    {
        static std::string path;
        return path;
    }
};

const auto* const kOdbcFolder = ::testing::AddGlobalTestEnvironment(new OdbcFolder);

// Every entry under `folder`, with its size for files: what a run may have added.
std::set<std::string> Listing(const std::string& folder)
{
    std::set<std::string> entries;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().string();
        if (it->is_regular_file()) {
            entry += ' ';
            entry += std::to_string(it->file_size());
        }
        entries.insert(entry);
    }
    return entries;
}

class StationRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        home_ = unit_.Ports().File("home");
        fs::create_directories(home_);
        const char* home = std::getenv("HOME");
        savedHome_ = home != nullptr ? std::optional<std::string>(home) : std::nullopt;
        ::setenv("HOME", home_.c_str(), 1);
    }
    void TearDown() override
    {
        if (savedHome_) {
            ::setenv("HOME", savedHome_->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
        std::string error;
        util::OdbcSession session;
        if (session.Connect(kSource, 3, &error)) {
            session.Execute("DROP TABLE IF EXISTS k410_runs", {}, &error);
        }
    }

    int Run(std::vector<std::string> words)
    {
        testing::InitRun run = testing::RunInitInProcess(std::move(words));
        err_ = std::move(run.err);
        return run.status;
    }

    // The serial numbers asked for, as the table holds them, in the order of the runs.
    std::vector<std::string> SerialColumn()
    {
        util::OdbcSession session;
        std::string error;
        std::vector<util::OdbcRow> rows;
        EXPECT_TRUE(session.Connect(kSource, 3, &error)) << error;
        EXPECT_TRUE(
            session.Execute("SELECT serial_asked FROM k410_runs ORDER BY run_time, duration_ms", {}, &error, &rows))
            << error;
        std::vector<std::string> serials;
        for (const util::OdbcRow& row : rows) {
            serials.push_back(row.at(0).value_or("(null)"));
        }
        return serials;
    }

    VirtualPlatform clock_;
    ScopedPlatform scoped_{clock_};
    SimulatedUnit unit_;
    std::string home_;
    std::optional<std::string> savedHome_;
    std::string err_;
};

TEST_F(StationRecords, SerialNumbersThatDifferInOneByteAreDifferentRecords)
{
    // é as a Latin-1 byte, ê typed in UTF-8 (stored as its Latin-1 byte), and è: three
    // units, three records.
    const std::vector<std::string> given = {"SN-\xe9"
                                            "A",
                                            "SN-\xc3\xaa"
                                            "A",
                                            "SN-\xe8"
                                            "A"};
    const std::vector<std::string> serials = {"SN-\xe9"
                                              "A",
                                              "SN-\xea"
                                              "A",
                                              "SN-\xe8"
                                              "A"};
    for (std::size_t i = 0; i < given.size(); ++i) {
        ASSERT_EQ(Run({"--port", "7", "--serial", given[i], "--database", kSource}), cli::kExitSuccess) << err_;
        EXPECT_EQ(err_, "");
        EXPECT_EQ(unit_.Sim().Cell(1, 208 + 3), static_cast<std::uint8_t>(serials[i][3]));
    }
    const std::vector<std::string> log = FileLines(StationLogPath());
    ASSERT_EQ(log.size(), serials.size());
    std::set<std::string> expected;
    for (std::size_t i = 0; i < serials.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string logged = nlohmann::json::parse(log[i])["serial_asked"].get<std::string>();
        EXPECT_EQ(logged, util::Latin1ToUtf8(serials[i]));
        // The way back gives the bytes the unit holds.
        EXPECT_EQ(util::Utf8ToLatin1(logged), serials[i]);
        expected.insert(logged);
    }
    EXPECT_EQ(expected.size(), serials.size());
    const std::vector<std::string> column = SerialColumn();
    EXPECT_EQ(std::set<std::string>(column.begin(), column.end()), expected);
    EXPECT_EQ(column.size(), serials.size());

    // The backup before the second run took the first run's serial number as its bytes;
    // restored, it is recorded as the first run recorded the same bytes.
    const std::vector<BackupListing> backups = ListBackups();
    ASSERT_EQ(backups.size(), serials.size());
    const auto second = std::find_if(backups.begin(), backups.end(), [&](const BackupListing& b) {
        return b.backup && b.backup->serialNumber == serials[0];
    });
    ASSERT_NE(second, backups.end());
    ASSERT_EQ(Run({"--restore", second->path, "--port", "7", "--force", "--database", kSource}), cli::kExitSuccess)
        << err_;
    EXPECT_EQ(unit_.Sim().Cell(1, 208 + 3), 0xE9);
    const nlohmann::json restored = nlohmann::json::parse(FileLines(StationLogPath()).back());
    EXPECT_EQ(restored["action"], "restore");
    EXPECT_EQ(restored["serial_asked"], util::Latin1ToUtf8(serials[0]));
    EXPECT_EQ(restored["identity"]["serial_number"], util::Latin1ToUtf8(serials[2])); // as it was before
    const std::vector<std::string> after = SerialColumn();
    EXPECT_EQ(std::count(after.begin(), after.end(), util::Latin1ToUtf8(serials[0])), 2);
}

// A look-up of a data source and a run that sends its record leave the home folder as
// they found it: no empty ~/.odbc.ini; a data source not found names where it was looked for.
TEST_F(StationRecords, NothingAppearsInTheHomeFolder)
{
    const std::string ini = StationSettingsPath();
    fs::create_directories(fs::path(ini).parent_path());
    std::ofstream(ini) << "[StationDatabase]\nDataSource=no_such_station_db\n";
    const std::set<std::string> homeBefore = Listing(home_);
    const std::set<std::string> configBefore = Listing(unit_.Ports().ConfigHome());

    // The user's file where unixODBC looks by default, and where $ODBCINI names it.
    for (const std::string& userIni : {std::string(), home_ + "/odbc-of-my-own.ini"}) {
        SCOPED_TRACE(userIni);
        if (!userIni.empty()) {
            ::setenv("ODBCINI", userIni.c_str(), 1);
        }
        const std::string places = OdbcFolder::Path() + "/odbc.ini (system) or " +
                                   (userIni.empty() ? home_ + "/.odbc.ini" : userIni) + " (user, absent)";
        EXPECT_EQ(Run({"--port", "7", "--serial", "SN-1", "--database", kSource}), cli::kExitSuccess) << err_;
        EXPECT_EQ(Run({"--port", "7", "--serial", "SN-2", "--database", "no_such_station_db"}), cli::kExitUsage);
        EXPECT_EQ(err_, "k410-init: ODBC data source \"no_such_station_db\" not found in " + places + "\n");
        EXPECT_EQ(Run({"--port", "7", "--serial", "SN-3"}), cli::kExitSuccess);
        EXPECT_NE(err_.find("not found in " + places), std::string::npos) << err_;
        EXPECT_EQ(Run({"--flush-database"}), cli::kExitStopped);
        ::unsetenv("ODBCINI");

        EXPECT_EQ(Listing(home_), homeBefore);
        EXPECT_EQ(Listing(unit_.Ports().ConfigHome()), configBefore);
    }
    const std::vector<std::string> sent = SerialColumn();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "SN-1"), 2);

    // $ODBCINI is where the driver manager reads the user's data sources, and where the
    // message says it looked; a FIFO there is not waited on.
    const std::string fifo = unit_.Ports().File("odbc.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::setenv("ODBCINI", fifo.c_str(), 1);
    EXPECT_EQ(Run({"--port", "7", "--serial", "SN-4", "--database", kSource}), cli::kExitUsage);
    ::unsetenv("ODBCINI");
    EXPECT_EQ(err_, "k410-init: ODBC data source \"" + std::string(kSource) + "\" not found in " + OdbcFolder::Path() +
                        "/odbc.ini (system) or " + fifo + " (user, a FIFO, which is not read)\n");
}

} // namespace
} // namespace molvex
