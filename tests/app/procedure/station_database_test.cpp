// Every run's record in the station database, against real databases: SQLite through
// its ODBC driver, and the PostgreSQL server the test script starts
// ($MOLVEX_TEST_PG_SOCKET; without it the PostgreSQL cases are skipped, or fail when
// $CI is true). The ODBC configuration is the tests' own ($ODBCSYSINI, $ODBCINI), set
// before the first ODBC call, since unixODBC takes the system folder once per process.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "app/cli/exit_status.h"
#include "app/init/batch_run.h"
#include "app/init/init_options.h"
#include "app/init/k410_init.h"
#include "app/procedure/factory_procedure.h"
#include "app/procedure/run_setup.h"
#include "app/station/outbox_file.h"
#include "app/station/run_columns.h"
#include "app/station/station_database.h"
#include "app/station/station_files.h"
#include "sim/ee_image.h"
#include "tests/app/init/init_in_process.h"
#include "tests/app/procedure/recording_seam.h"
#include "tests/support/file_text.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/unit_options.h"
#include "util/cancel_token.h"
#include "tests/support/virtual_platform.h"
#include "util/odbc_session.h"
#include "util/profile_file.h"
#include "util/utc_time.h"

namespace molvex {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::FileLines;
using testing::ReadFile;
using testing::RecordingSeam;
using testing::ScopedPlatform;
using testing::SimulatedUnit;
using testing::VirtualPlatform;

// Unset and empty come out the same, so callers test with empty() alone. The null check matters
// because building a std::string from a null pointer is undefined.
std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// The tests' ODBC configuration: drivers by path, a SQLite data source in a folder of
// its own, and the PostgreSQL one when a server was started for the tests.
class OdbcConfiguration : public ::testing::Environment {
public:
    static constexpr const char* kSqlite = "k410_test_sqlite";
    static constexpr const char* kPostgres = "k410_test_pg";

    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "molvex-odbc-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Folder() = pattern;
        fs::create_directory(SqliteFolder());
        std::ofstream(pattern + "/odbcinst.ini") << "[SQLite3 test]\nDriver=" << MOLVEX_SQLITE_ODBC_DRIVER
                                                 << "\n\n[PostgreSQL test]\nDriver=" << MOLVEX_PSQL_ODBC_DRIVER << "\n";
        std::ofstream ini(pattern + "/odbc.ini");
        // Timeout: how long SQLite waits for another writer, in milliseconds.
        ini << "[" << kSqlite << "]\nDriver=SQLite3 test\nDatabase=" << SqliteFolder() << "/runs.db\nTimeout=20000\n";
        if (!Env("MOLVEX_TEST_PG_SOCKET").empty()) {
            ini << "\n[" << kPostgres << "]\nDriver=PostgreSQL test\nServername=" << Env("MOLVEX_TEST_PG_SOCKET")
                << "\nPort=" << (Env("MOLVEX_TEST_PG_PORT").empty() ? "5432" : Env("MOLVEX_TEST_PG_PORT"))
                << "\nDatabase=postgres\nUsername=postgres\n";
        }
        ini.close();
        ::setenv("ODBCSYSINI", pattern.c_str(), 1);
        ::setenv("ODBCINI", (pattern + "/user-odbc.ini").c_str(), 1);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(Folder(), ec);
    }

    // A function-local static, returned by reference: SetUp assigns the folder once and the
    // fixture reads it through the same call. It is empty until the environment has been set up.
    static std::string& Folder()
    {
        static std::string folder;
        return folder;
    }
    static std::string SqliteFolder() { return Folder() + "/sqlite"; }
};

// Registration happens during static initialization, so the folder and its ini files exist before
// the first test's SetUp. GoogleTest owns the object and deletes it, hence nothing here does.
[[maybe_unused]] auto* const g_odbc = ::testing::AddGlobalTestEnvironment(new OdbcConfiguration);

// One database the whole suite runs against. The flag server decides two things in the fixture:
// whether the socket variable is required, and whether an outage means stopping a server or moving
// a folder.
struct Backend {
    const char* name;
    const char* dataSource;
    bool server;
};

constexpr Backend kBackends[] = {
    {"SQLite", OdbcConfiguration::kSqlite, false},
    {"PostgreSQL", OdbcConfiguration::kPostgres, true},
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages in
// place of the struct's raw bytes.
void PrintTo(const Backend& backend, std::ostream* out)
{
    *out << backend.name;
}

using Row = std::map<std::string, std::optional<std::string>>;

class StationDatabaseTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (GetParam().server && Env("MOLVEX_TEST_PG_SOCKET").empty()) {
            if (Env("CI") == "true") {
                FAIL() << "no PostgreSQL server for the tests: scripts/test.sh starts one and sets "
                          "MOLVEX_TEST_PG_SOCKET";
            }
            GTEST_SKIP() << "no PostgreSQL server: run scripts/test.sh, or set MOLVEX_TEST_PG_SOCKET";
        }
        // A table of each test's own, so that runs of the suite never meet.
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        table_ = "runs_" + test.substr(0, std::min<std::size_t>(test.find('/'), 40)) + "_" + GetParam().name;
        for (char& ch : table_) {
            ch = (std::isalnum(static_cast<unsigned char>(ch)) != 0) ? static_cast<char>(std::tolower(ch)) : '_';
        }
        Sql("DROP TABLE IF EXISTS " + table_);
        settings_.dataSource = GetParam().dataSource;
        settings_.table = table_;
        settings_.station = "line-3";
        StartUnit();
        fs::create_directories(fs::path(database_->OutboxPath()).parent_path());
    }
    void TearDown() override
    {
        if (unit_ != nullptr && !Up()) {
            ADD_FAILURE() << "the database did not come back";
        }
    }

    // Tests call this again to change the unit in mid-test. The order matters: scoped_ was made
    // from *clock_, so it is released before the clock is replaced. The table is left alone, so
    // rows of earlier runs stay in it.
    void StartUnit(k410sim::SimOptions options = {})
    {
        scoped_.reset();
        unit_.reset();
        clock_ = std::make_unique<VirtualPlatform>(1000, 400);
        scoped_ = std::make_unique<ScopedPlatform>(*clock_);
        // A fresh station: its own log and outbox.
        unit_ = std::make_unique<SimulatedUnit>(std::move(options));
        database_ = std::make_unique<StationDatabase>(settings_);
    }

    InitOutcome Go(RecordingSeam& seam, int port = 7, const std::string& serial = "SN-000123")
    {
        CTecInstrument link;
        return RunProcedure({.link = link, .op = seam, .records = seam, .database = database_.get()},
                            [&](FactoryProcedure& procedure) { return procedure.Run(port, serial); });
    }

    // Each call opens a new connection, so the check sees only what was committed and does not
    // depend on a connection that an outage has broken. Only a failed connection fails the test. A
    // statement that fails, such as a SELECT from a table not made yet, shows up as no rows.
    std::vector<util::OdbcRow> Sql(const std::string& sql, const std::vector<util::OdbcValue>& params = {})
    {
        util::OdbcSession session;
        std::string error;
        std::vector<util::OdbcRow> rows;
        EXPECT_TRUE(session.Connect(GetParam().dataSource, 10, &error)) << error;
        session.Execute(sql, params, &error, &rows);
        return rows;
    }

    // The SELECT names its columns in the order of kRunColumns, which lets the loop pair values
    // with names by index. Sorting by run_time puts the rows in the order of the log, and port
    // settles ties between units run at once.
    std::vector<Row> Rows()
    {
        std::string names;
        for (const RunColumn& column : kRunColumns) {
            names += (names.empty() ? "" : ", ") + std::string(column.name);
        }
        std::vector<Row> rows;
        for (const util::OdbcRow& values : Sql("SELECT " + names + " FROM " + table_ + " ORDER BY run_time, port")) {
            Row row;
            // Should a row come back short, the columns beyond it are absent from the map, and
            // at() then throws instead of passing a wrong value.
            for (std::size_t i = 0; i < kRunColumns.size() && i < values.size(); ++i) {
                row[kRunColumns[i].name] = values[i];
            }
            rows.push_back(row);
        }
        return rows;
    }

    // Each column holds what the station log line says, as the JSON line has it.
    static void ExpectRowIsLogLine(const Row& row, const std::string& logLine)
    {
        const Json record = Json::parse(logLine);
        for (const RunColumn& column : kRunColumns) {
            const std::string field = column.field;
            // Columns filled from anything but the record have no counterpart in the log line, so
            // they are passed over here.
            if (!field.starts_with("/record/")) {
                continue;
            }
            // "/record/" has eight characters and only seven are cut, which keeps the last slash:
            // "/record/outcome" becomes "/outcome", a JSON pointer from the top of the log line.
            const Json::json_pointer pointer(field.substr(7));
            const std::optional<std::string> value = row.at(column.name);
            // A field that is absent and one that is null must both be NULL in the table. contains
            // is asked first because at() throws for a missing path. *value is evaluated only when
            // the expectation fails, which is when there is a value to show.
            if (!record.contains(pointer) || record.at(pointer).is_null()) {
                EXPECT_FALSE(value) << column.name << " = " << *value;
                continue;
            }
            const Json& expected = record.at(pointer);
            // ASSERT leaves only this helper, so the calling test carries on after a failure here.
            ASSERT_TRUE(value) << column.name << " is NULL";
            // A yes/no field is an integer column: 1 or 0.
            const std::string text = expected.is_string()    ? expected.get<std::string>()
                                     : expected.is_boolean() ? std::string(expected.get<bool>() ? "1" : "0")
                                                             : expected.dump();
            EXPECT_EQ(*value, text) << column.name;
        }
    }

    // The database away and back: the server stopped and started, or SQLite's folder
    // taken away (a file where the folder was) and put back.
    bool Down()
    {
        if (GetParam().server) {
            return Control("stop");
        }
        std::error_code ec;
        fs::rename(OdbcConfiguration::SqliteFolder(), OdbcConfiguration::SqliteFolder() + ".away", ec);
        std::ofstream(OdbcConfiguration::SqliteFolder()) << "not a folder\n";
        return !ec;
    }
    bool Up()
    {
        if (GetParam().server) {
            return Control("start");
        }
        if (!fs::exists(OdbcConfiguration::SqliteFolder() + ".away")) {
            return true;
        }
        std::error_code ec;
        fs::remove(OdbcConfiguration::SqliteFolder(), ec);
        fs::rename(OdbcConfiguration::SqliteFolder() + ".away", OdbcConfiguration::SqliteFolder(), ec);
        return !ec;
    }
    static bool Control(const std::string& action)
    {
        const std::string command =
            "'" + Env("MOLVEX_TEST_PG_CTL") + "' " + action + " '" + Env("MOLVEX_TEST_PG_DIR") + "'";
        return !Env("MOLVEX_TEST_PG_CTL").empty() && std::system(command.c_str()) == 0;
    }

    // The database holding every statement up while the object lives: SQLite locked by
    // another connection's exclusive transaction, or the PostgreSQL server's processes
    // stopped (SIGSTOP), as a hung server would be.
    class Stall {
    public:
        explicit Stall(const Backend& backend)
        {
            if (backend.server) {
                std::ifstream pidFile(Env("MOLVEX_TEST_PG_DIR") + "/data/postmaster.pid");
                pid_t postmaster = 0;
                pidFile >> postmaster;
                if (postmaster <= 0) {
                    ADD_FAILURE() << "no postmaster.pid";
                    return;
                }
                stopped_.push_back(postmaster);
                for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
                    std::ifstream stat(entry.path() / "stat");
                    std::string pid, name, state;
                    pid_t parent = 0;
                    if (stat >> pid >> name >> state >> parent && parent == postmaster) {
                        stopped_.push_back(static_cast<pid_t>(std::stoi(pid)));
                    }
                }
                for (const pid_t pid : stopped_) {
                    ::kill(pid, SIGSTOP);
                }
                return;
            }
            std::string error;
            EXPECT_TRUE(holder_.Connect(backend.dataSource, 10, &error)) << error;
            EXPECT_TRUE(holder_.Execute("BEGIN EXCLUSIVE", {}, &error)) << error;
        }
        ~Stall()
        {
            for (const pid_t pid : stopped_) {
                ::kill(pid, SIGCONT);
            }
            std::string error;
            if (holder_.Connected()) {
                holder_.Execute("ROLLBACK", {}, &error);
            }
        }
        Stall(const Stall&) = delete;
        Stall& operator=(const Stall&) = delete;

    private:
        util::OdbcSession holder_;
        std::vector<pid_t> stopped_;
    };

    // The line an outbox keeps for `serial`: for `dataSource` and `table`, or with neither
    // (as lines were kept before they said where they go).
    static std::string OutboxLine(const std::string& runId, const std::string& serial,
                                  const std::optional<std::pair<std::string, std::string>>& target)
    {
        RunRecord record;
        record.time = util::UtcTimeText();
        record.program = "k410-init";
        record.action = "init";
        record.port = 7;
        record.serialAsked = serial;
        record.outcome = "success";
        Json entry;
        entry["run_id"] = runId;
        entry["station"] = "line-3";
        if (target) {
            entry["data_source"] = target->first;
            entry["table"] = target->second;
        }
        entry["record"] = Json::parse(RecordToJson(record));
        return entry.dump();
    }

    std::vector<std::string> SerialsIn(const std::string& table)
    {
        std::vector<std::string> serials;
        for (const util::OdbcRow& row : Sql("SELECT serial_asked FROM " + table + " ORDER BY serial_asked")) {
            serials.push_back(row.at(0).value_or("NULL"));
        }
        return serials;
    }

    // The runs' records waiting beside the outbox in files of their own.
    std::vector<std::string> KeptFiles() const
    {
        std::vector<std::string> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(fs::path(database_->OutboxPath()).parent_path(), ec)) {
            if (entry.path().extension() == ".pending") {
                files.push_back(entry.path().string());
            }
        }
        return files;
    }

    // Members are destroyed in reverse order, so the database goes first and scoped_ goes before
    // the clock it was made from. Keep the clock ahead of scoped_.
    std::unique_ptr<VirtualPlatform> clock_;
    std::unique_ptr<ScopedPlatform> scoped_;
    std::unique_ptr<SimulatedUnit> unit_;
    std::string table_;
    StationDatabaseSettings settings_;
    std::unique_ptr<StationDatabase> database_;
};

struct RunCase {
    const char* name;
    k410sim::SimOptions options;
    int port;
    const char* serial;
    InitOutcome outcome;
};

// The arguments most cases leave alone come last with defaults, so that a plain case needs just a
// name and an outcome.
RunCase Case(const char* name, InitOutcome outcome, int port = 7, const char* serial = "SN-000123",
             k410sim::SimOptions options = {})
{
    return {name, std::move(options), port, serial, outcome};
}

TEST_P(StationDatabaseTest, EveryOutcomeMakesOneRowLikeItsLogLine)
{
    const std::vector<RunCase> cases = {
        Case("success", InitOutcome::Success),
        Case("no port", InitOutcome::NoPortSelected, 0),
        Case("no device", InitOutcome::PortNotOpened, 9),
        Case("refused serial", InitOutcome::SerialRefused, 7, "SN-0001234567890123"),
        Case("other firmware", InitOutcome::UnsupportedFirmware, 7, "SN-1",
             testing::UnitWith([](k410sim::SimOptions& o) { o.versionText = "v2.00"; })),
        Case("never ready", InitOutcome::EquipmentNotReady, 7, "SN-1", testing::NeverReadyUnit()),
        Case("bad read", InitOutcome::DownloadFailed, 7, "SN-1",
             testing::UnitWith([](k410sim::SimOptions& o) { o.wrongLengthReadIndex = 3; })),
        Case("silent after writes", InitOutcome::UploadFailed, 7, "SN-1",
             testing::UnitWith([](k410sim::SimOptions& o) { o.silentAfterWrites = 2; })),
    };
    std::set<std::string> runIds;
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        StartUnit(c.options);
        RecordingSeam seam;
        EXPECT_EQ(Go(seam, c.port, c.serial), c.outcome);
        for (const std::string& note : seam.notes) {
            EXPECT_EQ(note.find("Station database"), std::string::npos) << note;
        }
        const std::vector<Row> rows = Rows();
        const std::vector<std::string> log = FileLines(StationLogPath());
        ASSERT_EQ(rows.size(), 1U);
        ASSERT_EQ(log.size(), 1U);
        ExpectRowIsLogLine(rows[0], log[0]);
        EXPECT_EQ(rows[0].at("outcome"), OutcomeName(c.outcome));
        EXPECT_EQ(rows[0].at("station"), "line-3");
        ASSERT_TRUE(rows[0].at("run_id"));
        EXPECT_TRUE(runIds.insert(*rows[0].at("run_id")).second);
        EXPECT_FALSE(fs::exists(database_->OutboxPath()));
        Sql("DELETE FROM " + table_);
    }
}

TEST_P(StationDatabaseTest, RestoreMakesARow)
{
    RecordingSeam seam;
    ASSERT_EQ(Go(seam), InitOutcome::Success);
    const std::vector<BackupListing> backups = ListBackups();
    ASSERT_EQ(backups.size(), 1U);
    ASSERT_TRUE(backups[0].backup);
    CTecInstrument link;
    const RunSetup setup{
        .link = link, .op = seam, .records = seam, .program = "k410-init", .database = database_.get()};
    ASSERT_EQ(RunProcedure(setup, [&](FactoryProcedure& p) { return p.Restore(7, *backups[0].backup, false); }),
              InitOutcome::Success);

    const std::vector<Row> rows = Rows();
    const std::vector<std::string> log = FileLines(StationLogPath());
    ASSERT_EQ(rows.size(), 2U);
    ASSERT_EQ(log.size(), 2U);
    const std::size_t restore = rows[0].at("action") == "restore" ? 0 : 1;
    EXPECT_EQ(rows[restore].at("action"), "restore");
    EXPECT_EQ(rows[restore].at("program"), "k410-init");
    ExpectRowIsLogLine(rows[restore], log[1]);
}

TEST_P(StationDatabaseTest, FourUnitsAtOnceMakeFourRowsOfTheirOwn)
{
    std::vector<std::unique_ptr<k410sim::Simulator>> more;
    for (int port = 8; port <= 10; ++port) {
        auto sim = std::make_unique<k410sim::Simulator>(k410sim::SimOptions{});
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
        ASSERT_TRUE(sim->RegisterPort(unit_->Ports().Path(), port, &error)) << error;
        more.push_back(std::move(sim));
    }
    scoped_.reset(); // the batch runs on the system clock
    const std::string file = unit_->Ports().File("batch.txt");
    std::ofstream(file) << "7 SN-7\n8 SN-8\n9 SN-9\n10 SN-10\n";
    std::ostringstream out;
    std::ostringstream err;
    ASSERT_EQ(init::RunBatch(file, true, out, err, database_.get()), cli::kExitSuccess) << out.str() << err.str();

    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 4U) << err.str();
    std::set<std::string> ports;
    for (const Row& row : rows) {
        ASSERT_TRUE(row.at("port") && row.at("serial_asked"));
        EXPECT_EQ("SN-" + row.at("port")->substr(3), *row.at("serial_asked"));
        EXPECT_EQ(row.at("outcome"), "success");
        ports.insert(*row.at("port"));
    }
    EXPECT_EQ(ports.size(), 4U);
    EXPECT_FALSE(fs::exists(database_->OutboxPath()));
}

TEST_P(StationDatabaseTest, RecordsWaitWhileTheDatabaseIsAwayAndArriveOnce)
{
    RecordingSeam seam;
    ASSERT_EQ(Go(seam), InitOutcome::Success);
    ASSERT_TRUE(Down());
    // Two runs while it is away: both succeed, say so, and keep their records.
    for (int run = 1; run <= 2; ++run) {
        RecordingSeam away;
        EXPECT_EQ(Go(away), InitOutcome::Success);
        EXPECT_EQ(away.messages, std::vector<std::string>{kMsgSuccess});
        EXPECT_TRUE(away.notes.empty());
        ASSERT_EQ(away.databaseNotes.size(), 1U);
        EXPECT_NE(away.databaseNotes[0].find("Station database not reached, " + std::to_string(run) + " record"),
                  std::string::npos)
            << away.databaseNotes[0];
        EXPECT_EQ(FileLines(database_->OutboxPath()).size(), static_cast<std::size_t>(run));
    }
    const std::vector<std::string> waiting = FileLines(database_->OutboxPath());
    ASSERT_TRUE(Up());
    EXPECT_EQ(Rows().size(), 1U);

    // The next run sends the two that waited, oldest first, then its own.
    RecordingSeam back;
    EXPECT_EQ(Go(back), InitOutcome::Success);
    EXPECT_TRUE(back.databaseNotes.empty()) << back.databaseNotes.at(0);
    EXPECT_FALSE(fs::exists(database_->OutboxPath()));
    const std::vector<Row> rows = Rows();
    const std::vector<std::string> log = FileLines(StationLogPath());
    ASSERT_EQ(rows.size(), 4U);
    ASSERT_EQ(log.size(), 4U);
    // Runs a second apart may share their start time: each row is matched to its log line
    // by its backup, a name of its own.
    for (const Row& row : rows) {
        ASSERT_TRUE(row.at("backup"));
        const auto line = std::find_if(log.begin(), log.end(), [&row](const std::string& l) {
            return Json::parse(l).value("backup", "") == *row.at("backup");
        });
        ASSERT_NE(line, log.end()) << *row.at("backup");
        ExpectRowIsLogLine(row, *line);
    }

    // A record sent whose removal from the outbox was lost (a crash just after the
    // commit) goes again, and makes no second row.
    std::ofstream(database_->OutboxPath()) << waiting[0] << '\n' << waiting[1] << '\n';
    const FlushResult again = database_->Flush();
    EXPECT_EQ(again.problem, "");
    EXPECT_EQ(again.sent, 2);
    EXPECT_EQ(again.waiting, 0);
    EXPECT_EQ(Rows().size(), 4U);
    EXPECT_FALSE(fs::exists(database_->OutboxPath()));
}

TEST_P(StationDatabaseTest, QuotesSemicolonsAndStrayBytesArriveAsInTheLog)
{
    RunRecord record;
    record.time = util::UtcTimeText();
    record.program = "k410-init";
    record.action = "init";
    record.port = 7;
    record.serialAsked = "SN'7\";--\xff\xfe";
    record.identity = UnitIdentity{"a'b", "K410;", "01-Jan-20", "v1.07\xc3("};
    record.outcome = "success";
    record.message = "it's \"done\"; DROP TABLE " + table_ + "; \x80 end";
    record.cellsWritten = 12;
    std::string why;
    EXPECT_TRUE(database_->Deliver(record, nullptr, &why)) << why;
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 1U);
    ExpectRowIsLogLine(rows[0], RecordToJson(record));
    EXPECT_EQ(rows[0].at("serial_asked"), "SN'7\";--\xC3\xBF\xC3\xBE"); // read as Latin-1
    EXPECT_EQ(rows[0].at("cells_written"), "12");
    EXPECT_EQ(rows[0].at("device"), std::nullopt);
}

TEST_P(StationDatabaseTest, RecordThatCannotBeKeptIsStillSent)
{
    // A file where the outbox's folder should be (root passes permissions).
    const std::string blocked = unit_->Ports().File("not-a-folder");
    std::ofstream(blocked) << "x\n";
    database_ = std::make_unique<StationDatabase>(settings_, blocked + "/station-db-outbox.jsonl");
    RecordingSeam seam;
    EXPECT_EQ(Go(seam), InitOutcome::Success);
    EXPECT_EQ(Rows().size(), 1U);
    // Sent, and the trouble with the outbox is said all the same, on every run.
    EXPECT_EQ(seam.databaseNotes, std::vector<std::string>{"Station database: the outbox was not read: cannot open " +
                                                           blocked + "/station-db-outbox.jsonl.lock: Not a directory"});

    // Neither kept nor sent: the operator is told that this record is lost.
    settings_.dataSource = "no_such_station_db";
    database_ = std::make_unique<StationDatabase>(settings_, blocked + "/station-db-outbox.jsonl");
    RecordingSeam lost;
    EXPECT_EQ(Go(lost), InitOutcome::Success);
    ASSERT_EQ(lost.databaseNotes.size(), 1U);
    EXPECT_NE(lost.databaseNotes[0].find("the record is lost"), std::string::npos) << lost.databaseNotes[0];
}

TEST_P(StationDatabaseTest, UnknownDataSourceKeepsTheRecordAndSaysWhereItLooked)
{
    // No connection of the tests' has left an empty user file behind.
    const std::string userIni = OdbcConfiguration::Folder() + "/user-odbc.ini";
    settings_.dataSource = "no_such_station_db";
    database_ = std::make_unique<StationDatabase>(settings_);
    RecordingSeam seam;
    EXPECT_EQ(Go(seam), InitOutcome::Success);
    EXPECT_EQ(seam.messages, std::vector<std::string>{kMsgSuccess});
    ASSERT_EQ(seam.databaseNotes.size(), 1U);
    EXPECT_NE(seam.databaseNotes[0].find("\"no_such_station_db\" not found in " + OdbcConfiguration::Folder() +
                                         "/odbc.ini (system) or " + userIni + " (user, absent)"),
              std::string::npos)
        << seam.databaseNotes[0];
    EXPECT_EQ(FileLines(database_->OutboxPath()).size(), 1U);
}

TEST_P(StationDatabaseTest, TableNameThatIsNotAPlainNameIsRefused)
{
    settings_.table = "runs; DROP TABLE x";
    database_ = std::make_unique<StationDatabase>(settings_);
    RecordingSeam seam;
    EXPECT_EQ(Go(seam), InitOutcome::Success);
    ASSERT_EQ(seam.databaseNotes.size(), 1U);
    EXPECT_NE(seam.databaseNotes[0].find("is not a plain SQL name"), std::string::npos) << seam.databaseNotes[0];
    EXPECT_EQ(FileLines(database_->OutboxPath()).size(), 1U);
}

// k410-init: station.ini names the database, --database overrides it, and
// --flush-database sends what waits.
TEST_P(StationDatabaseTest, K410InitFollowsStationIniAndFlushes)
{
    fs::create_directories(unit_->Ports().ConfigHome() + "/molvex-settings-update");
    std::ofstream(StationSettingsPath()) << "[StationDatabase]\nDataSource=" << GetParam().dataSource
                                         << "\nTable=" << table_ << "\nStation=bench 12\n";
    scoped_.reset();
    auto cli = [](std::vector<std::string> args, std::string* output = nullptr) {
        const testing::InitRun run = testing::RunInitInProcess(std::move(args));
        if (output != nullptr) {
            *output = run.out + run.err;
        }
        return run.status;
    };
    std::string output;
    EXPECT_EQ(cli({"--port", "7", "--serial", "SN-1", "--database", "none"}), cli::kExitSuccess);
    EXPECT_EQ(Rows().size(), 0U);
    EXPECT_EQ(cli({"--port", "7", "--serial", "SN-2", "--database", "not_a_source"}, &output), cli::kExitUsage);
    EXPECT_NE(output.find("\"not_a_source\" not found in"), std::string::npos) << output;

    ASSERT_TRUE(Down());
    EXPECT_EQ(cli({"--port", "7", "--serial", "SN-3"}, &output), cli::kExitSuccess);
    EXPECT_NE(output.find("k410-init: Station database not reached, 1 record waits in " + DatabaseOutboxPath()),
              std::string::npos)
        << output;
    EXPECT_EQ(cli({"--flush-database"}, &output), cli::kExitStopped);
    EXPECT_NE(output.find("0 records sent, 1 waiting in"), std::string::npos) << output;
    ASSERT_TRUE(Up());
    EXPECT_EQ(cli({"--flush-database"}, &output), cli::kExitSuccess);
    EXPECT_NE(output.find("1 record sent, 0 waiting"), std::string::npos) << output;

    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 1U);
    EXPECT_EQ(rows[0].at("serial_asked"), "SN-3");
    EXPECT_EQ(rows[0].at("station"), "bench 12");
    EXPECT_EQ(rows[0].at("program"), "k410-init");
}

// station.ini as editors write it: with a UTF-8 byte-order mark, or in UTF-16 of either
// byte order, it names the database as plain UTF-8 does; bytes that are no text, or a
// value that cannot be used, refuse the run (exit 2, the reason) before the unit is touched.
TEST_P(StationDatabaseTest, K410InitReadsStationIniAsEditorsWriteIt)
{
    fs::create_directories(unit_->Ports().ConfigHome() + "/molvex-settings-update");
    scoped_.reset();
    const std::string text = std::string("[StationDatabase]\r\nDataSource=") + GetParam().dataSource +
                             "\r\nTable=" + table_ +
                             "\r\n; a comment on a line of its own\r\nStation=Zo\xC3\xAB \xE6\xB5\x8B\r\n";
    const std::pair<const char*, util::ProfileEncoding> encodings[] = {
        {"utf-8 with its mark", util::ProfileEncoding::Utf8Bom},
        {"utf-16le", util::ProfileEncoding::Utf16Le},
        {"utf-16be", util::ProfileEncoding::Utf16Be},
    };
    int serial = 0;
    for (const auto& [name, encoding] : encodings) {
        SCOPED_TRACE(name);
        std::ofstream(StationSettingsPath(), std::ios::binary) << util::ProfileBytesOfText(text, encoding);
        const testing::InitRun run =
            testing::RunInitInProcess({"--port", "7", "--serial", "SN-E" + std::to_string(++serial)});
        EXPECT_EQ(run.status, cli::kExitSuccess) << run.err;
        EXPECT_EQ(run.err, "");
    }
    const std::vector<Row> rows = Rows();
    ASSERT_EQ(rows.size(), 3U);
    for (const Row& row : rows) {
        EXPECT_EQ(row.at("station"), "Zo\xC3\xAB \xE6\xB5\x8B");
    }

    const std::string ini = StationSettingsPath();
    const std::pair<std::string, std::string> refused[] = {
        {std::string("[StationDatabase]\0D\0", 21),
         "Station settings not read: " + ini + " is not text: it holds NUL bytes"},
        {text.substr(0, 10), ""}, // a cut file names no database: nothing to refuse
        {std::string("[StationDatabase]\nDataSource=") + GetParam().dataSource + "\nTimeout=3s\n",
         "Station settings not usable: [StationDatabase] Timeout in " + ini + " is \"3s\""},
        {std::string("[StationDatabase]\nDataSource=") + GetParam().dataSource + "   ; the data source\n",
         "Station settings not usable: [StationDatabase] DataSource in " + ini},
    };
    for (const auto& [bytes, refusal] : refused) {
        SCOPED_TRACE(refusal);
        std::ofstream(ini, std::ios::binary) << bytes;
        const std::size_t wire = unit_->Sim().Transcript().size();
        const testing::InitRun run = testing::RunInitInProcess({"--port", "7", "--serial", "SN-R"});
        if (refusal.empty()) {
            EXPECT_EQ(run.status, cli::kExitSuccess) << run.err;
            continue;
        }
        EXPECT_EQ(run.status, cli::kExitUsage);
        EXPECT_TRUE(run.err.starts_with("k410-init: " + refusal)) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(unit_->Sim().Transcript().size(), wire) << "the unit was touched";
    }
    EXPECT_EQ(Rows().size(), 3U);
}

// The backend's name becomes the end of each test's name after the slash, the part that SetUp cuts
// off. It may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Databases, StationDatabaseTest, ::testing::ValuesIn(kBackends),
                         [](const ::testing::TestParamInfo<Backend>& p) { return p.param.name; });

} // namespace
} // namespace molvex

namespace molvex {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Well past every deadline the tests set, well short of the driver's own 20 s wait for a
// lock (and of a stopped server's forever): a hang guard, not a timing.
constexpr auto kEndsWithin = std::chrono::seconds(12);

// A locked or stalled database: the run's message comes first, the send gives up at the
// deadline and the record waits; once the database answers, the record arrives once.
TEST_P(StationDatabaseTest, StalledDatabaseHoldsNoRunPastItsDeadline)
{
    settings_.timeoutSeconds = 1;
    database_ = std::make_unique<StationDatabase>(settings_);
    ASSERT_EQ(Rows().size(), 0U);
    {
        const Stall stall(GetParam());
        RecordingSeam seam;
        const auto start = SteadyClock::now();
        EXPECT_EQ(Go(seam), InitOutcome::Success);
        EXPECT_LT(SteadyClock::now() - start, kEndsWithin);
        EXPECT_EQ(seam.messages, std::vector<std::string>{kMsgSuccess});
        EXPECT_TRUE(seam.notes.empty());
        EXPECT_EQ(seam.sendingAfterMessages, std::vector<std::size_t>{1}) << "the send began before the message";
        ASSERT_EQ(seam.databaseNotes.size(), 1U);
        EXPECT_NE(seam.databaseNotes[0].find("Station database not reached, 1 record waits in " +
                                             database_->OutboxPath() + ": no answer from data source " +
                                             GetParam().dataSource + " within 1 s"),
                  std::string::npos)
            << seam.databaseNotes[0];
        EXPECT_EQ(FileLines(database_->OutboxPath()).size(), 1U);

        // --flush-database: the same deadline.
        const auto flushStart = SteadyClock::now();
        const FlushResult stalled = database_->Flush();
        EXPECT_LT(SteadyClock::now() - flushStart, kEndsWithin);
        EXPECT_EQ(stalled.sent, 0);
        EXPECT_EQ(stalled.waiting, 1);
        EXPECT_NE(stalled.problem.find("within 1 s"), std::string::npos) << stalled.problem;
    }
    // The send that was left behind may commit once the database answers: no second row.
    const FlushResult back = database_->Flush();
    EXPECT_EQ(back.problem, "");
    EXPECT_EQ(back.waiting, 0);
    EXPECT_EQ(Rows().size(), 1U);
}

// A stop (Ctrl+C, the dialog's Yes) during a send ends it at once, well before its
// deadline, and keeps the record; a stopped flush leaves what it had not sent.
TEST_P(StationDatabaseTest, StopDuringTheSendEndsItAtOnceAndKeepsTheRecord)
{
    settings_.timeoutSeconds = 60;
    database_ = std::make_unique<StationDatabase>(settings_);
    ASSERT_EQ(Rows().size(), 0U);
    CancelToken stop;
    std::thread raiser;
    const auto raiseSoon = [&stop, &raiser] {
        raiser = std::thread([&stop] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop.Raise();
        });
    };
    {
        const Stall stall(GetParam());
        RecordingSeam seam;
        seam.onProgress = [&](std::string_view step) {
            if (step == kStepSendingRecord) {
                raiseSoon();
            }
        };
        CTecInstrument link;
        const auto start = SteadyClock::now();
        const RunSetup setup{.link = link, .cancel = &stop, .op = seam, .records = seam, .database = database_.get()};
        EXPECT_EQ(RunProcedure(setup, [](FactoryProcedure& procedure) { return procedure.Run(7, "SN-000123"); }),
                  InitOutcome::Success);
        EXPECT_LT(SteadyClock::now() - start, kEndsWithin);
        raiser.join();
        EXPECT_EQ(seam.messages, std::vector<std::string>{kMsgSuccess});
        ASSERT_EQ(seam.databaseNotes.size(), 1U);
        EXPECT_NE(seam.databaseNotes[0].find("1 record waits in " + database_->OutboxPath() + ": sending was stopped"),
                  std::string::npos)
            << seam.databaseNotes[0];
        EXPECT_EQ(FileLines(database_->OutboxPath()).size(), 1U);

        stop.Clear();
        raiseSoon();
        const auto flushStart = SteadyClock::now();
        const FlushResult stopped = database_->Flush(&stop);
        EXPECT_LT(SteadyClock::now() - flushStart, kEndsWithin);
        raiser.join();
        EXPECT_TRUE(stopped.stopped);
        EXPECT_EQ(stopped.waiting, 1);
        EXPECT_EQ(FileLines(database_->OutboxPath()).size(), 1U);
    }
    EXPECT_EQ(database_->Flush().waiting, 0);
    EXPECT_EQ(Rows().size(), 1U);
}

// k410-init against a locked or stalled database: the operator message is out before
// the send, the first Ctrl+C ends the send at once with the unit's own exit status, and
// --flush-database stops on Ctrl+C with 130, the records kept.
TEST_P(StationDatabaseTest, K410InitHonoursCtrlCDuringTheSend)
{
    fs::create_directories(unit_->Ports().ConfigHome() + "/molvex-settings-update");
    std::ofstream(StationSettingsPath()) << "[StationDatabase]\nDataSource=" << GetParam().dataSource
                                         << "\nTable=" << table_ << "\nTimeout=60\n";
    ASSERT_EQ(Rows().size(), 0U);
    scoped_.reset();
    // A signal that came before the program's handlers were in place is ignored, not fatal.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &previous);
    auto cli = [](std::vector<std::string> args, std::string* out, std::string* err) {
        testing::InitRun run = testing::RunInitInProcess(std::move(args));
        *out = std::move(run.out);
        *err = std::move(run.err);
        return run.status;
    };
    // Ctrl+C once `ready` holds and a moment has passed.
    const auto interruptWhen = [](std::function<bool()> ready) {
        return std::thread([ready = std::move(ready)] {
            const auto give_up = SteadyClock::now() + kEndsWithin;
            while (!ready() && SteadyClock::now() < give_up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ::kill(::getpid(), SIGINT);
        });
    };
    {
        const Stall stall(GetParam());
        std::string out;
        std::string err;
        // Once the run's record is kept, beside the outbox, and being sent.
        std::thread interrupter = interruptWhen([] {
            std::error_code ec;
            for (const auto& entry : fs::directory_iterator(fs::path(DatabaseOutboxPath()).parent_path(), ec)) {
                if (entry.path().extension() == ".pending") {
                    return true;
                }
            }
            return false;
        });
        const auto start = SteadyClock::now();
        EXPECT_EQ(cli({"--port", "7", "--serial", "SN-4"}, &out, &err), cli::kExitSuccess) << err;
        EXPECT_LT(SteadyClock::now() - start, kEndsWithin);
        interrupter.join();
        EXPECT_EQ(out, std::string(kMsgSuccess) + "\n");
        EXPECT_NE(err.find("k410-init: Station database not reached, 1 record waits in " + DatabaseOutboxPath() +
                           ": sending was stopped"),
                  std::string::npos)
            << err;

        interrupter = interruptWhen([] { return true; });
        const auto flushStart = SteadyClock::now();
        EXPECT_EQ(cli({"--flush-database"}, &out, &err), 128 + SIGINT) << err;
        EXPECT_LT(SteadyClock::now() - flushStart, kEndsWithin);
        interrupter.join();
        EXPECT_NE(out.find("0 records sent, 1 waiting in"), std::string::npos) << out;
    }
    ::sigaction(SIGINT, &previous, nullptr);
    std::string out;
    std::string err;
    EXPECT_EQ(cli({"--flush-database"}, &out, &err), cli::kExitSuccess) << err;
    EXPECT_EQ(SerialsIn(table_), std::vector<std::string>{"SN-4"});
}

// Each waiting record goes to the data source and table it was kept for, whatever the
// run that sends it names; a line from before records said so goes to the current one;
// one that cannot be reached is named and waits, the others go.
TEST_P(StationDatabaseTest, EachRecordGoesToTheDatabaseItWasKeptFor)
{
    const std::string other = table_ + "_b";
    Sql("DROP TABLE IF EXISTS " + other);
    const std::string source = GetParam().dataSource;
    std::ofstream(database_->OutboxPath())
        << OutboxLine("00000000-0000-4000-8000-000000000001", "SN-A", std::make_pair(source, table_)) << '\n'
        << OutboxLine("00000000-0000-4000-8000-000000000002", "SN-GONE", std::make_pair("gone_source", table_)) << '\n'
        << OutboxLine("00000000-0000-4000-8000-000000000003", "SN-OLD", std::nullopt) << '\n'
        << OutboxLine("00000000-0000-4000-8000-000000000004", "SN-B", std::make_pair(source, other)) << '\n';

    StationDatabaseSettings now = settings_;
    now.table = other;
    const FlushResult result = StationDatabase(now, database_->OutboxPath()).Flush();
    EXPECT_EQ(result.sent, 3);
    EXPECT_EQ(result.waiting, 1);
    EXPECT_NE(result.problem.find("data source gone_source (table " + table_ +
                                  "): ODBC data source \"gone_source\" not found"),
              std::string::npos)
        << result.problem;
    EXPECT_EQ(result.problem.find("data source " + source + " "), std::string::npos) << result.problem;
    EXPECT_EQ(SerialsIn(table_), std::vector<std::string>{"SN-A"});
    EXPECT_EQ(SerialsIn(other), (std::vector<std::string>{"SN-B", "SN-OLD"}));
    const std::vector<std::string> left = FileLines(database_->OutboxPath());
    ASSERT_EQ(left.size(), 1U);
    EXPECT_NE(left[0].find("SN-GONE"), std::string::npos);

    // A run's own record goes to its own table; the unreachable one still waits.
    RecordingSeam seam;
    ASSERT_EQ(Go(seam), InitOutcome::Success);
    EXPECT_EQ(SerialsIn(table_), (std::vector<std::string>{"SN-000123", "SN-A"}));
    EXPECT_EQ(FileLines(database_->OutboxPath()).size(), 1U);
    Sql("DROP TABLE IF EXISTS " + other);
}

// A line of the outbox that is no record is moved beside it once, said once with its
// count, and never again counted as waiting; the records around it go.
TEST_P(StationDatabaseTest, DamagedOutboxLinesAreSetAsideOnce)
{
    const std::string outbox = database_->OutboxPath();
    const std::string damaged = DamagedOutboxPath(outbox);
    EXPECT_EQ(fs::path(damaged).filename(), "station-db-outbox.damaged.jsonl");
    const std::string source = GetParam().dataSource;
    std::ofstream(outbox) << OutboxLine("00000000-0000-4000-8000-00000000000a", "SN-1", std::make_pair(source, table_))
                          << "\n{\"run_id\": 12}\nnot json at all\n"
                          << OutboxLine("00000000-0000-4000-8000-00000000000b", "SN-2", std::make_pair(source, table_))
                          << "\n{\"record\": {\"torn";
    RecordingSeam seam;
    ASSERT_EQ(Go(seam), InitOutcome::Success);
    ASSERT_EQ(seam.databaseNotes.size(), 1U);
    EXPECT_EQ(seam.databaseNotes[0],
              "Station database: 3 lines of the outbox were no record; they were moved to " + damaged);
    EXPECT_EQ(FileLines(damaged),
              (std::vector<std::string>{"{\"run_id\": 12}", "not json at all", "{\"record\": {\"torn"}));
    EXPECT_FALSE(fs::exists(outbox));
    EXPECT_EQ(SerialsIn(table_), (std::vector<std::string>{"SN-000123", "SN-1", "SN-2"}));

    // Said once: the next run and --flush-database have nothing to say, and succeed.
    RecordingSeam next;
    ASSERT_EQ(Go(next), InitOutcome::Success);
    EXPECT_TRUE(next.databaseNotes.empty()) << next.databaseNotes.at(0);
    std::ofstream(outbox, std::ios::app) << "garbage\n";
    const FlushResult flushed = database_->Flush();
    EXPECT_EQ(flushed.setAside, 1);
    EXPECT_EQ(flushed.problem, "");
    EXPECT_EQ(flushed.waiting, 0);
    EXPECT_EQ(FileLines(damaged).size(), 4U);

    // Where they cannot be set aside (a FIFO, a link), they stay, and the records still go.
    fs::remove(damaged);
    ASSERT_EQ(::mkfifo(damaged.c_str(), 0600), 0);
    std::ofstream(outbox) << "garbage\n"
                          << OutboxLine("00000000-0000-4000-8000-00000000000c", "SN-3", std::make_pair(source, table_))
                          << '\n';
    const FlushResult kept = database_->Flush();
    EXPECT_EQ(kept.setAside, 0);
    EXPECT_NE(kept.problem.find("cannot write " + damaged), std::string::npos) << kept.problem;
    EXPECT_EQ(kept.sent, 1);
    EXPECT_EQ(FileLines(outbox), std::vector<std::string>{"garbage"});
}

// However many damaged lines, the note under the operator message is a line.
TEST_P(StationDatabaseTest, ManyDamagedLinesMakeOneShortNote)
{
    {
        std::ofstream outbox(database_->OutboxPath());
        for (int i = 0; i < 200000; ++i) {
            outbox << "damaged line " << i << '\n';
        }
    }
    RecordingSeam seam;
    ASSERT_EQ(Go(seam), InitOutcome::Success);
    ASSERT_EQ(seam.databaseNotes.size(), 1U);
    EXPECT_LT(seam.databaseNotes[0].size(), 300U) << seam.databaseNotes[0].substr(0, 300);
    EXPECT_NE(seam.databaseNotes[0].find("200000 lines"), std::string::npos) << seam.databaseNotes[0];
    EXPECT_EQ(FileLines(DamagedOutboxPath(database_->OutboxPath())).size(), 200000U);
    EXPECT_EQ(Rows().size(), 1U);
}

// station.ini's values as they stand, or the run refused with the reason: none is cut,
// replaced or left for the default silently.
TEST_P(StationDatabaseTest, StationIniValuesAreTakenAsTheyStandOrRefused)
{
    fs::create_directories(unit_->Ports().ConfigHome() + "/molvex-settings-update");
    struct Case {
        std::string lines;
        const char* refusal; // empty: read, and `check` holds
        std::function<bool(const StationDatabaseSettings&)> check;
    };
    const std::string longName(255, 'n');
    const Case cases[] = {
        {"", "", [](auto& s) { return s.timeoutSeconds == kDatabaseTimeoutSeconds && s.table == kDefaultRunTable; }},
        {"Timeout=1\n", "", [](auto& s) { return s.timeoutSeconds == 1; }},
        {"Timeout=600\n", "", [](auto& s) { return s.timeoutSeconds == 600; }},
        {"Timeout=0\n", "Timeout in ", nullptr},
        {"Timeout=601\n", "Timeout in ", nullptr},
        {"Timeout=2.5\n", "Timeout in ", nullptr},
        {"Timeout=-4\n", "Timeout in ", nullptr},
        {"Timeout=3s\n", "is \"3s\", not a whole number of seconds from 1 to 600", nullptr},
        {"Timeout=3 ; seconds\n", "Timeout in ", nullptr},
        {"Table=runs_2\n", "", [](auto& s) { return s.table == "runs_2"; }},
        {"Table=lab.runs\n", "", [](auto& s) { return s.table == "lab.runs"; }},
        {"Table=runs ; the table\n", "is \"runs ; the table\", not a plain SQL name", nullptr},
        {"Table=runs; DROP TABLE x\n", "Table in ", nullptr},
        {"Table=2runs\n", "Table in ", nullptr},
        {"Station=" + longName + "\n", "", [&](auto& s) { return s.station == longName; }},
        {"Station=" + longName + "x\n", "longer than 255 characters (256)", nullptr},
        {"Station=Z\xC3\xB6"
         "e-\xE6\xB5\x8B\n",
         "",
         [](auto& s) {
             return s.station == "Z\xC3\xB6"
                                 "e-\xE6\xB5\x8B";
         }},
        {"Station=Line \xE9\n", "is \"Line \\xE9\", which is not UTF-8 text", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        std::ofstream(StationSettingsPath()) << "[StationDatabase]\nDataSource=x\n" << c.lines;
        std::optional<StationDatabaseSettings> read;
        std::string why;
        const bool usable = ReadStationDatabaseSettings(std::nullopt, read, &why);
        if (*c.refusal == '\0') {
            ASSERT_TRUE(usable) << why;
            ASSERT_TRUE(read);
            EXPECT_TRUE(c.check(*read));
        } else {
            EXPECT_FALSE(usable);
            EXPECT_FALSE(read);
            EXPECT_TRUE(why.starts_with("Station settings not usable: [StationDatabase] ")) << why;
            EXPECT_NE(why.find(StationSettingsPath()), std::string::npos) << why;
            EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
        }
    }
    // A data source's name with a comment after it is no name; --database, or none, is
    // taken instead of the file's.
    std::ofstream(StationSettingsPath()) << "[StationDatabase]\nDataSource=lite   ; an ODBC data source\n";
    std::optional<StationDatabaseSettings> read;
    std::string why;
    EXPECT_FALSE(ReadStationDatabaseSettings(std::nullopt, read, &why));
    EXPECT_NE(why.find("DataSource in "), std::string::npos) << why;
    ASSERT_TRUE(ReadStationDatabaseSettings(std::string("other"), read, &why)) << why;
    EXPECT_EQ(read->dataSource, "other");
    ASSERT_TRUE(ReadStationDatabaseSettings(std::string(kDatabaseOff), read, &why)) << why;
    EXPECT_FALSE(read);
}

// A small tmpfs of the test's own at `folder` (made), as root only: a state folder that
// fills up, or is made read-only, under the outbox.
class ScopedTmpfs {
public:
    ScopedTmpfs(const std::string& folder, const char* size) : folder_(folder)
    {
        fs::create_directories(folder_);
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, size) == 0;
    }
    ~ScopedTmpfs()
    {
        if (mounted_) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        }
    }
    ScopedTmpfs(const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator=(const ScopedTmpfs&) = delete;

    bool Mounted() const { return mounted_; }
    bool ReadOnly(bool readOnly) const
    {
        return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
    }
    // Fills what is left with a file of its own; removing it gives the room back.
    void Fill() const
    {
        std::ofstream filler(folder_ + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        for (int i = 0; i < 1024 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++i) {
        }
        std::ofstream last(folder_ + "/filler-2", std::ios::binary);
        for (int i = 0; i < 4096 && last.put('x'); ++i) {
        }
    }
    void Empty() const
    {
        fs::remove(folder_ + "/filler");
        fs::remove(folder_ + "/filler-2");
    }

private:
    std::string folder_;
    bool mounted_ = false;
};

// A record kept for a data source or table the station no longer names (a data source
// whose name took in a comment, say) is not stranded: --flush-database --database DSN
// sends every waiting record to that database's table, and says so.
TEST_P(StationDatabaseTest, StrandedRecordsAreFlushedToTheNamedDatabase)
{
    const std::string outbox = DatabaseOutboxPath();
    const std::string stale = std::string(GetParam().dataSource) + "           ; an ODBC data source";
    std::ofstream(outbox) << OutboxLine("00000000-0000-4000-8000-000000000021", "SN-S1", std::make_pair(stale, table_))
                          << '\n'
                          << OutboxLine("00000000-0000-4000-8000-000000000022", "SN-S2",
                                        std::make_pair(GetParam().dataSource, "old_table; --"))
                          << '\n';
    fs::create_directories(unit_->Ports().ConfigHome() + "/molvex-settings-update");
    std::ofstream(StationSettingsPath()) << "[StationDatabase]\nDataSource=" << GetParam().dataSource
                                         << "\nTable=" << table_ << "\n";
    scoped_.reset();
    testing::InitRun run = testing::RunInitInProcess({"--flush-database"});
    EXPECT_EQ(run.status, cli::kExitStopped) << run.err;
    EXPECT_NE(run.out.find("0 records sent, 2 waiting in " + outbox), std::string::npos) << run.out;

    run = testing::RunInitInProcess({"--flush-database", "--database", GetParam().dataSource});
    EXPECT_EQ(run.status, cli::kExitSuccess) << run.err;
    EXPECT_EQ(run.err, std::string("k410-init: every waiting record goes to data source ") + GetParam().dataSource +
                           ", table " + table_ + ", whatever it was kept for\n");
    EXPECT_EQ(run.out, "2 records sent, 0 waiting in " + outbox + ".\n");
    EXPECT_EQ(SerialsIn(table_), (std::vector<std::string>{"SN-S1", "SN-S2"}));
    EXPECT_FALSE(fs::exists(outbox));
}

// An outbox beyond its bound is still drained, a piece at a time; while it is beyond, a
// run does not add to it but keeps its record beside it, and says so. A bound of 64 KiB
// here (64 MiB in use), so that the case costs little.
TEST_P(StationDatabaseTest, OutboxBeyondItsBoundIsDrainedInPieces)
{
    constexpr std::size_t kBound = 64U << 10U;
    database_ = std::make_unique<StationDatabase>(settings_, database_->OutboxPath(), kBound);
    const std::string outbox = database_->OutboxPath();
    constexpr int kRecords = 140; // of a KiB and a half each: some 200 KiB
    {
        std::ofstream out(outbox, std::ios::binary);
        for (int i = 0; i < kRecords; ++i) {
            Json entry =
                Json::parse(OutboxLine("00000000-0000-4000-8000-" + std::to_string(100000000000 + i),
                                       "SN-B" + std::to_string(i), std::make_pair(GetParam().dataSource, table_)));
            entry["record"]["message"] = std::string(1024, 'm');
            out << entry.dump() << '\n';
        }
    }
    const auto size = fs::file_size(outbox);
    ASSERT_GT(size, 2 * kBound);
    ASSERT_TRUE(Down());
    RecordingSeam away;
    ASSERT_EQ(Go(away), InitOutcome::Success);
    ASSERT_EQ(away.databaseNotes.size(), 1U);
    EXPECT_NE(away.databaseNotes[0].find(
                  "records wait in files of their own beside the outbox until it is under 64 KiB"),
              std::string::npos)
        << away.databaseNotes[0];
    EXPECT_NE(away.databaseNotes[0].find(std::to_string(kRecords + 1) + " records wait in"), std::string::npos)
        << away.databaseNotes[0];
    EXPECT_EQ(fs::file_size(outbox), size);
    EXPECT_EQ(KeptFiles().size(), 1U);
    ASSERT_TRUE(Up());

    const FlushResult flushed = database_->Flush();
    EXPECT_EQ(flushed.problem, "");
    EXPECT_EQ(flushed.sent, kRecords + 1);
    EXPECT_EQ(flushed.waiting, 0);
    EXPECT_FALSE(fs::exists(outbox));
    EXPECT_TRUE(KeptFiles().empty());
    EXPECT_EQ(Rows().size(), static_cast<std::size_t>(kRecords + 1));
}

// On a full disk or a read-only one, a damaged line stays in the outbox and is never copied
// to the damaged-lines file twice; records sent are not reported as waiting. With room
// again, it is set aside once.
TEST_P(StationDatabaseTest, DamagedLinesOnAFullOrReadOnlyDiskAreSetAsideOnce)
{
    const std::string folder = unit_->Ports().File("small-state");
    const ScopedTmpfs disk(folder, "size=64k");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "needs root, to mount a small tmpfs";
    }
    const std::string outbox = folder + "/station-db-outbox.jsonl";
    const std::string damaged = DamagedOutboxPath(outbox);
    database_ = std::make_unique<StationDatabase>(settings_, outbox);
    const std::string source = GetParam().dataSource;
    const auto fillOutbox = [&](int first) {
        std::ofstream out(outbox, std::ios::binary);
        for (int i = first; i < first + 5; ++i) {
            out << OutboxLine("00000000-0000-4000-8000-0000000003" + std::to_string(10 + i), "SN-D" + std::to_string(i),
                              std::make_pair(source, table_))
                << '\n';
            if (i == first + 2) {
                out << "{\"record\": {\"torn\n";
            }
        }
    };
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::function<void()> mend;
    };
    const Case cases[] = {
        {"full", [&] { disk.Fill(); }, [&] { disk.Empty(); }},
        {"read-only", [&] { ASSERT_TRUE(disk.ReadOnly(true)); }, [&] { ASSERT_TRUE(disk.ReadOnly(false)); }},
    };
    int first = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(damaged);
        fillOutbox(first);
        {
            OutboxLock lock; // the lock file is there before the folder is spoilt
            std::string why;
            ASSERT_TRUE(lock.Take(outbox, &why)) << why;
        }
        c.spoil();
        for (int flush = 0; flush < 3; ++flush) {
            const FlushResult result = database_->Flush();
            EXPECT_EQ(result.setAside, 0);
            EXPECT_EQ(result.waiting, 0) << result.problem;
            EXPECT_NE(result.problem.find("the outbox's line that is no record stays in it: "), std::string::npos)
                << result.problem;
            EXPECT_NE(result.problem.find("5 records sent stay in the outbox, to go again without a second row"),
                      std::string::npos)
                << result.problem;
            EXPECT_FALSE(fs::exists(damaged) && !FileLines(damaged).empty());
        }
        c.mend();
        EXPECT_EQ(Rows().size(), static_cast<std::size_t>(first + 5));
        const FlushResult again = database_->Flush();
        EXPECT_EQ(again.setAside, 1);
        EXPECT_EQ(again.problem, "");
        EXPECT_EQ(again.waiting, 0);
        EXPECT_EQ(FileLines(damaged), std::vector<std::string>{"{\"record\": {\"torn"});
        EXPECT_FALSE(fs::exists(outbox));
        first += 5;
    }
    EXPECT_EQ(Rows().size(), 10U);
}

// A link, a FIFO or a folder at the outbox or at its lock is named on every run, while the
// database takes the run's record all the same.
TEST_P(StationDatabaseTest, TroubleAtTheOutboxIsSaidOnEveryRunWhileTheDatabaseAnswers)
{
    const std::string outbox = database_->OutboxPath();
    const std::string elsewhere = unit_->Ports().File("elsewhere");
    struct Case {
        std::string path;
        std::function<void(const std::string&)> plant;
        std::string words;
    };
    const auto link = [&](const std::string& at) { fs::create_symlink(elsewhere, at); };
    const auto fifo = [](const std::string& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); };
    const auto folder = [](const std::string& at) { fs::create_directory(at); };
    const Case cases[] = {
        {outbox, link, " is a symbolic link"},
        {outbox, fifo, " is not a regular file: it is a FIFO"},
        {outbox, folder, " is not a regular file: it is a directory"},
        {outbox + ".lock", link, " is a symbolic link"},
        {outbox + ".lock", fifo, " is not a regular file: it is a FIFO"},
        {outbox + ".lock", folder, ": Is a directory"},
    };
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + c.words);
        fs::remove_all(outbox);
        fs::remove_all(outbox + ".lock");
        c.plant(c.path);
        for (int run = 0; run < 2; ++run) {
            RecordingSeam seam;
            ASSERT_EQ(Go(seam), InitOutcome::Success);
            ++runs;
            ASSERT_EQ(seam.databaseNotes.size(), 1U);
            EXPECT_NE(seam.databaseNotes[0].find("the outbox was not read: "), std::string::npos)
                << seam.databaseNotes[0];
            EXPECT_NE(seam.databaseNotes[0].find(c.path + c.words), std::string::npos) << seam.databaseNotes[0];
            EXPECT_EQ(Rows().size(), static_cast<std::size_t>(runs));
        }
    }
    fs::remove_all(outbox);
    fs::remove_all(outbox + ".lock");
    EXPECT_FALSE(fs::exists(elsewhere));
    EXPECT_TRUE(KeptFiles().empty());
}

// Another program holding the log's lock or the outbox's neither holds the run's message
// back nor its end past the Timeout, and a stop is heard at once; the record is not lost.
TEST_P(StationDatabaseTest, HeldLocksNeitherHoldTheMessageNorDeafenAStop)
{
    settings_.timeoutSeconds = 1;
    database_ = std::make_unique<StationDatabase>(settings_);
    const std::string log = StationLogPath();
    const std::string outbox = database_->OutboxPath();
    std::ofstream(log) << "";
    std::ofstream(outbox + ".lock") << "";
    struct Case {
        const char* name;
        std::string held;
        std::string note;
    };
    const Case cases[] = {
        {"log", log, "Station log not written: " + log + " is locked by another program (waited "},
        {"outbox", outbox + ".lock", "the outbox was not read: " + outbox + ".lock is locked by another program"},
    };
    int rows = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int other = ::open(c.held.c_str(), O_RDONLY | O_CLOEXEC); // `flock FILE sleep 15`
        ASSERT_GE(other, 0);
        ASSERT_EQ(::flock(other, LOCK_EX), 0);
        RecordingSeam seam;
        const auto start = SteadyClock::now();
        ASSERT_EQ(Go(seam), InitOutcome::Success);
        EXPECT_LT(SteadyClock::now() - start, kEndsWithin);
        EXPECT_EQ(seam.messages, std::vector<std::string>{kMsgSuccess});
        EXPECT_TRUE(seam.notes.empty()) << seam.notes.at(0);
        EXPECT_EQ(seam.sendingAfterMessages, std::vector<std::size_t>{1}) << "a lock was waited for before the message";
        ASSERT_EQ(seam.databaseNotes.size(), 1U);
        EXPECT_NE(seam.databaseNotes[0].find(c.note), std::string::npos) << seam.databaseNotes[0];
        EXPECT_EQ(Rows().size(), static_cast<std::size_t>(++rows));

        // A stop during the wait is heard at once, long before a Timeout of a minute.
        settings_.timeoutSeconds = 60;
        database_ = std::make_unique<StationDatabase>(settings_);
        CancelToken stop;
        std::thread raiser;
        RecordingSeam stopped;
        stopped.onProgress = [&](std::string_view step) {
            if (step == kStepSendingRecord && !raiser.joinable()) {
                raiser = std::thread([&stop] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(300));
                    stop.Raise();
                });
            }
        };
        CTecInstrument link;
        const auto stopStart = SteadyClock::now();
        RunProcedure({.link = link, .cancel = &stop, .op = stopped, .records = stopped, .database = database_.get()},
                     [](FactoryProcedure& procedure) { return procedure.Run(7, "SN-000124"); });
        EXPECT_LT(SteadyClock::now() - stopStart, kEndsWithin);
        if (raiser.joinable()) {
            raiser.join();
        }
        ASSERT_EQ(stopped.databaseNotes.size(), 1U);
        EXPECT_NE(stopped.databaseNotes[0].find("the wait for the lock on " + c.held + " was stopped"),
                  std::string::npos)
            << stopped.databaseNotes[0];
        ::close(other);
        settings_.timeoutSeconds = 1;
        database_ = std::make_unique<StationDatabase>(settings_);
        // Whatever was not done waits for the next run, which finds the locks free.
        RecordingSeam next;
        ASSERT_EQ(Go(next), InitOutcome::Success);
        EXPECT_TRUE(next.databaseNotes.empty()) << next.databaseNotes.at(0);
        rows = static_cast<int>(Rows().size());
        EXPECT_GE(rows, 3);
        EXPECT_TRUE(KeptFiles().empty());
        EXPECT_FALSE(fs::exists(outbox));
    }
}

// Three flushes at once: every record arrives once, and each is counted by one of them.
TEST_P(StationDatabaseTest, FlushesAtOnceCountEachRecordOnce)
{
    constexpr int kRecords = 300;
    {
        std::ofstream out(database_->OutboxPath());
        for (int i = 0; i < kRecords; ++i) {
            out << OutboxLine("00000000-0000-4000-8000-" + std::to_string(200000000000 + i), "SN-C" + std::to_string(i),
                              std::make_pair(GetParam().dataSource, table_))
                << '\n';
        }
    }
    std::vector<FlushResult> results(3);
    std::vector<std::thread> flushes;
    for (FlushResult& result : results) {
        flushes.emplace_back([this, &result] { result = database_->Flush(); });
    }
    for (std::thread& flush : flushes) {
        flush.join();
    }
    int sent = 0;
    for (const FlushResult& result : results) {
        EXPECT_EQ(result.waiting, 0) << result.problem;
        sent += result.sent;
    }
    EXPECT_EQ(sent, kRecords);
    EXPECT_EQ(Rows().size(), static_cast<std::size_t>(kRecords));
    EXPECT_FALSE(fs::exists(database_->OutboxPath()));
}

// A run's whole send has its Timeout: its own record first, then older ones while time is
// left; the rest wait, and the note says how many. Inserts slowed by the server itself.
TEST_P(StationDatabaseTest, RunsSendEndsWithinItsTimeoutWithSlowRecordsWaiting)
{
    if (!GetParam().server) {
        GTEST_SKIP() << "SQLite cannot be made to take its time over an insert";
    }
    settings_.timeoutSeconds = 2;
    database_ = std::make_unique<StationDatabase>(settings_);
    RecordingSeam first;
    ASSERT_EQ(Go(first), InitOutcome::Success); // the table, made
    Sql("CREATE OR REPLACE FUNCTION " + table_ +
        "_slow() RETURNS trigger AS $$ BEGIN PERFORM pg_sleep(0.7); "
        "RETURN NEW; END $$ LANGUAGE plpgsql");
    Sql("CREATE TRIGGER " + table_ + "_slow BEFORE INSERT ON " + table_ + " FOR EACH ROW EXECUTE FUNCTION " + table_ +
        "_slow()");
    {
        std::ofstream out(database_->OutboxPath());
        for (int i = 0; i < 20; ++i) {
            out << OutboxLine("00000000-0000-4000-8000-" + std::to_string(300000000000 + i), "SN-W" + std::to_string(i),
                              std::make_pair(GetParam().dataSource, table_))
                << '\n';
        }
    }
    RecordingSeam seam;
    const auto start = SteadyClock::now();
    ASSERT_EQ(Go(seam, 7, "SN-OWN"), InitOutcome::Success);
    // 21 inserts of 0.7 s would take 15 s; the run's send has 2 s, and a moment to cancel.
    EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(6));
    ASSERT_EQ(seam.databaseNotes.size(), 1U);
    EXPECT_EQ(seam.databaseNotes[0].rfind("Station database: ", 0), 0U) << "it was reached";
    EXPECT_NE(seam.databaseNotes[0].find("records wait in " + database_->OutboxPath() +
                                         ": the run's 2 s for sending (Timeout) ran out"),
              std::string::npos)
        << seam.databaseNotes[0];
    Sql("DROP TRIGGER " + table_ + "_slow ON " + table_);
    const std::vector<std::string> serials = SerialsIn(table_);
    EXPECT_NE(std::find(serials.begin(), serials.end(), "SN-OWN"), serials.end()) << "its own record went first";
    EXPECT_EQ(database_->Flush().waiting, 0);
    EXPECT_EQ(Rows().size(), 22U);
}

// A station run's record carries its slot and adapter into columns of their own; a table
// made before them gets them added, and plain runs' rows leave them empty.
TEST_P(StationDatabaseTest, StationRunsFillTheirColumnsEvenInATableMadeBeforeThem)
{
    std::string columns;
    for (const RunColumn& column : kRunColumns) {
        columns += (columns.empty() ? "" : ", ") + std::string(column.name) + " " +
                   (column.kind == ColumnKind::Key       ? "VARCHAR(64) NOT NULL PRIMARY KEY"
                    : column.kind == ColumnKind::Integer ? "BIGINT"
                                                         : "TEXT");
    }
    Sql("CREATE TABLE " + table_ + " (" + columns + ")");
    RecordingSeam plain;
    ASSERT_EQ(Go(plain, 7, "SN-PLAIN"), InitOutcome::Success);
    ASSERT_EQ(Rows().size(), 1U);

    StartUnit();
    RecordingSeam seam;
    CTecInstrument link;
    StationRun station;
    station.slot = "left";
    station.adapterDriver = "ftdi_sio";
    station.serialSource = "counter";
    station.toolVersion = "9.9";
    ASSERT_EQ(RunProcedure({.link = link, .op = seam, .records = seam, .database = database_.get()},
                           [&](FactoryProcedure& procedure) {
                               procedure.SetStationRun(station);
                               return procedure.Run(7, "SN-STATION");
                           }),
              InitOutcome::Success);
    for (const std::string& note : seam.notes) {
        EXPECT_EQ(note.find("Station database"), std::string::npos) << note;
    }
    const std::vector<util::OdbcRow> rows =
        Sql("SELECT serial_asked, station_slot, adapter_driver, serial_source, tool_version FROM " + table_ +
            " ORDER BY serial_asked");
    ASSERT_EQ(rows.size(), 2U);
    EXPECT_EQ(rows[0][0], "SN-PLAIN");
    EXPECT_FALSE(rows[0][1]);
    EXPECT_EQ(rows[1][0], "SN-STATION");
    EXPECT_EQ(rows[1][1], "left");
    EXPECT_EQ(rows[1][2], "ftdi_sio");
    EXPECT_EQ(rows[1][3], "counter");
    EXPECT_EQ(rows[1][4], "9.9");
    EXPECT_FALSE(fs::exists(database_->OutboxPath()));
}

} // namespace
} // namespace molvex
