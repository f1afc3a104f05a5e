#include "app/station/station_database.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <random>
#include <set>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "app/station/outbox_file.h"
#include "app/station/run_columns.h"
#include "app/station/station_run.h"
#include "app/station/station_files.h"
#include "util/cancel_token.h"
#include "util/ascii_case.h"
#include "util/host_name.h"
#include "util/odbc_data_source.h"
#include "util/odbc_session.h"
#include "util/path_text.h"
#include "util/private_profile.h"
#include "util/small_file.h"
#include "util/text_cleanup.h"
#include "util/unicode_text.h"

namespace molvex {
namespace {

using Json = nlohmann::ordered_json;

std::string SqlType(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::Key:
        return "VARCHAR(64) NOT NULL PRIMARY KEY";
    case ColumnKind::Integer:
        return "BIGINT";
    case ColumnKind::Text:
        break;
    }
    return "TEXT";
}

// The table's name goes into SQL text, so only a plain name (optionally after a schema's)
// is taken: letters, digits and underscores, not starting with a digit.
bool PlainSqlName(const std::string& name)
{
    const std::size_t dot = name.find('.');
    if (dot != std::string::npos) {
        return PlainSqlName(name.substr(0, dot)) && PlainSqlName(name.substr(dot + 1));
    }
    if (name.empty() || name.size() > 63 || (name[0] >= '0' && name[0] <= '9')) {
        return false;
    }
    for (const char ch : name) {
        const bool plain =
            (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
        if (!plain) {
            return false;
        }
    }
    return true;
}

std::string CreateTableSql(const std::string& table)
{
    std::string sql = "CREATE TABLE IF NOT EXISTS " + table + " (";
    for (std::size_t i = 0; i < kRunColumns.size(); ++i) {
        sql += (i == 0 ? "" : ", ") + std::string(kRunColumns[i].name) + " " + SqlType(kRunColumns[i].kind);
    }
    // A new table has the station's columns from the start; a plain run leaves them empty.
    for (const StationRunField& field : kStationRunFields) {
        if (field.column == nullptr) {
            continue; // the row has it already
        }
        sql += ", " + std::string(field.column) + " " + SqlType(ColumnKind::Text);
    }
    return sql + ")";
}

// A station run's record fills the station's columns too; a plain run's names only the
// columns it always had, so that a table made before them takes it as it did.
std::string InsertSql(const std::string& table, bool stationRun)
{
    std::string names;
    std::string markers;
    for (std::size_t i = 0; i < kRunColumns.size(); ++i) {
        names += (i == 0 ? "" : ", ") + std::string(kRunColumns[i].name);
        markers += i == 0 ? "?" : ", ?";
    }
    if (stationRun) {
        for (const StationRunField& field : kStationRunFields) {
            if (field.column == nullptr) {
                continue; // the row has it already
            }
            names += ", " + std::string(field.column);
            markers += ", ?";
        }
    }
    return "INSERT INTO " + table + " (" + names + ") VALUES (" + markers + ")";
}

std::string StationRunPointer(const StationRunField& field)
{
    return std::string("/record/") + kStationRunKey + "/" + field.key;
}

// What a station run's record needs of a table made before the station's columns.
std::string StationColumnsMissing(const std::string& table)
{
    std::string names;
    for (const StationRunField& field : kStationRunFields) {
        if (field.column == nullptr) {
            continue; // the row has it already
        }
        names += (names.empty() ? "" : ", ") + std::string(field.column);
    }
    return "a station run's record needs the columns " + names + " of TEXT in table " + table +
           ", which could not be added; it waits until they are there";
}

std::string KeyColumn()
{
    for (const RunColumn& column : kRunColumns) {
        if (column.kind == ColumnKind::Key) {
            return column.name;
        }
    }
    return {};
}

util::OdbcValue ValueOf(const Json& entry, const RunColumn& column, const std::string& field = {})
{
    const Json::json_pointer pointer(field.empty() ? std::string(column.field) : field);
    if (!entry.contains(pointer)) {
        return std::monostate{};
    }
    const Json& value = entry.at(pointer);
    if (value.is_null()) {
        return std::monostate{};
    }
    if (column.kind == ColumnKind::Integer && (value.is_number_integer() || value.is_boolean())) {
        return value.is_boolean() ? std::int64_t{value.get<bool>() ? 1 : 0} : value.get<std::int64_t>();
    }
    if (value.is_string()) {
        return value.get<std::string>();
    }
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The entry of an outbox line; nullopt when the line is not one.
std::optional<Json> ParseEntry(const std::string& line)
{
    // A torn line fails here, before the parser spends time on its error message.
    const std::size_t first = line.find_first_not_of(" \t\r");
    const std::size_t last = line.find_last_not_of(" \t\r");
    if (first == std::string::npos || line[first] != '{' || line[last] != '}') {
        return std::nullopt;
    }
    Json entry = Json::parse(line, nullptr, false);
    if (entry.is_discarded() || !entry.is_object() || !entry.contains("run_id") || !entry["run_id"].is_string()) {
        return std::nullopt;
    }
    return entry;
}

std::string RunIdOf(const std::string& line)
{
    const std::optional<Json> entry = ParseEntry(line);
    return entry ? (*entry)["run_id"].get<std::string>() : std::string();
}

// A random (version 4) UUID: unique across stations without asking anyone.
std::string NewRunId()
{
    std::random_device source;
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const std::uint32_t word = source();
        for (std::size_t k = 0; k < 4; ++k) {
            bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
        }
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0FU) | 0x40U);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3FU) | 0x80U);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += '-';
        }
        text += kDigits[bytes[i] >> 4U];
        text += kDigits[bytes[i] & 0x0FU];
    }
    return text;
}

std::string Waiting(int count, const std::string& outbox)
{
    return std::to_string(count) + (count == 1 ? " record waits" : " records wait") + " in " + outbox;
}

std::string CountOf(long long count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Exclusive for a data-source lookup and for a connect: unixODBC's switch between the
// system's and the user's data sources is process-wide, and a driver's connect may call
// setlocale, which no two threads may call at once.
std::shared_mutex& OdbcConfigurationLock()
{
    static std::shared_mutex lock;
    return lock;
}

using Clock = std::chrono::steady_clock;

// How long a send that was cancelled gets to give back what it did before it is left
// to end on its own: a driver may not return from a wait it cannot cancel.
constexpr auto kCancelGrace = std::chrono::milliseconds(300);
// How often the wait looks at the cancel token (raised from a signal handler, so it
// cannot wake the wait itself).
constexpr auto kStopLook = std::chrono::milliseconds(20);

// A send on its own thread, shared with the run that waits for it: the run may stop
// waiting and leave it to end on its own.
struct SendJob {
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    Clock::time_point deadline; // pushed on by each record that arrives, when it slides
    bool slides = false;
    StationDatabase::Sending result;
    util::OdbcSession session;
    std::atomic<bool> stop{false};

    void Arrived(const std::string& runId, std::chrono::seconds timeout)
    {
        const std::lock_guard hold(lock);
        result.sent.insert(runId);
        if (slides) {
            deadline = Clock::now() + timeout;
        }
        changed.notify_all();
    }
    void Problem(std::string problem)
    {
        const std::lock_guard hold(lock);
        result.problems.push_back(std::move(problem));
    }
};

std::optional<StationDatabase::Target> TargetOf(const Json& entry)
{
    const auto text = [&entry](const char* key) -> std::optional<std::string> {
        if (!entry.contains(key) || !entry[key].is_string()) {
            return std::nullopt;
        }
        return entry[key].get<std::string>();
    };
    const std::optional<std::string> source = text("data_source");
    if (!source) {
        return std::nullopt;
    }
    return StationDatabase::Target{*source, text("table").value_or(kDefaultRunTable)};
}

// The statements of a send, on the send's thread: the login, the table, then each record
// in turn until one fails for a reason the rest would share, or a stop is asked for.
void SendOnThread(SendJob& job, const StationDatabase::Target& target, const std::vector<std::string>& lines,
                  int timeoutSeconds, int loginSeconds)
{
    const std::chrono::seconds timeout(timeoutSeconds);
    if (!PlainSqlName(target.table)) {
        return job.Problem("the table name \"" + target.table +
                           "\" is not a plain SQL name (letters, digits and _, optionally schema.table)");
    }
    util::OdbcSession& session = job.session;
    std::string problem;
    {
        // The lookup switches unixODBC's process-wide mode between the system's and the
        // user's data sources, which a connect at that moment would follow.
        bool known = false;
        {
            const std::unique_lock lookup(OdbcConfigurationLock());
            known = DataSourceKnown(target.dataSource, &problem);
        }
        if (!known) {
            return job.Problem(problem);
        }
        const std::unique_lock connecting(OdbcConfigurationLock());
        if (!session.Connect(target.dataSource, loginSeconds, &problem)) {
            return job.Problem(problem);
        }
    }
    // Another station may create it at the same moment; the inserts say whether it exists.
    std::string createProblem;
    if (!session.Execute(CreateTableSql(target.table), {}, &createProblem) && session.LastFailureEndsSession()) {
        return job.Problem(createProblem);
    }

    const std::string insert = InsertSql(target.table, false);
    const std::string stationInsert = InsertSql(target.table, true);
    bool columnsAdded = false;
    const std::string exists = "SELECT COUNT(*) FROM " + target.table + " WHERE " + KeyColumn() + " = ?";
    for (const std::string& line : lines) {
        if (job.stop.load()) {
            return;
        }
        const std::optional<Json> entry = ParseEntry(line);
        if (!entry) {
            continue; // set aside by the flush; never here
        }
        std::vector<util::OdbcValue> values;
        for (const RunColumn& column : kRunColumns) {
            values.push_back(ValueOf(*entry, column));
        }
        const bool stationRun = entry->contains(Json::json_pointer(std::string("/record/") + kStationRunKey));
        if (stationRun) {
            for (const StationRunField& field : kStationRunFields) {
                if (field.column == nullptr) {
                    continue; // the row has it already
                }
                values.push_back(
                    ValueOf(*entry, RunColumn{field.column, nullptr, ColumnKind::Text}, StationRunPointer(field)));
            }
        }
        const std::string runId = (*entry)["run_id"].get<std::string>();
        std::string insertProblem;
        if (session.Execute(stationRun ? stationInsert : insert, values, &insertProblem)) {
            job.Arrived(runId, timeout);
            continue;
        }
        // A table made before the station's columns: they are added once (each may be
        // there already), and the record tried again; it is never sent without them.
        if (stationRun && !columnsAdded && !session.LastFailureEndsSession()) {
            columnsAdded = true;
            for (const StationRunField& field : kStationRunFields) {
                if (field.column == nullptr) {
                    continue; // the row has it already
                }
                std::string ignored;
                session.Execute("ALTER TABLE " + target.table + " ADD COLUMN " + field.column + " " +
                                    SqlType(ColumnKind::Text),
                                {}, &ignored);
            }
            if (std::string again; session.Execute(stationInsert, values, &again)) {
                job.Arrived(runId, timeout);
                continue;
            }
            insertProblem += " (" + StationColumnsMissing(target.table) + ")";
        }
        if (!createProblem.empty()) {
            insertProblem += " (" + createProblem + ")";
        }
        // Refused: a retry of a row that is there already counts as sent; a connection
        // that has gone or timed out fails the rest too, and they wait for the next run.
        std::vector<util::OdbcRow> rows;
        std::string existsProblem;
        if (session.LastFailureEndsSession() || !session.Execute(exists, {runId}, &existsProblem, &rows)) {
            return job.Problem(insertProblem);
        }
        if (!rows.empty() && !rows[0].empty() && rows[0][0] && *rows[0][0] != "0") {
            job.Arrived(runId, timeout);
            continue;
        }
        job.Problem(insertProblem);
    }
}

// A run's send had its Timeout for all it sends: what was not sent by then waits.
std::string RanOut(int timeoutSeconds)
{
    return "the run's " + std::to_string(timeoutSeconds) + " s for sending (Timeout) ran out";
}

// At most a few distinct problems, so that a thousand records refused alike make one line.
std::string JoinProblems(const std::vector<std::string>& problems)
{
    constexpr std::size_t kShown = 3;
    std::vector<std::string> distinct;
    for (const std::string& problem : problems) {
        if (std::find(distinct.begin(), distinct.end(), problem) == distinct.end()) {
            distinct.push_back(problem);
        }
    }
    std::string text;
    for (std::size_t i = 0; i < distinct.size() && i < kShown; ++i) {
        text += (i == 0 ? "" : "; ") + distinct[i];
    }
    if (distinct.size() > kShown) {
        text += "; and " + std::to_string(distinct.size() - kShown) + " other problems";
    }
    return text;
}

} // namespace

std::string DatabaseOutboxPath()
{
    const std::string log = StationLogPath();
    return log.empty() ? std::string()
                       : util::TextOfPath(util::PathFromText(log).parent_path() / "station-db-outbox.jsonl");
}

std::string DamagedOutboxPath(const std::string& outbox)
{
    const std::filesystem::path path = util::PathFromText(outbox);
    std::filesystem::path name = path.stem();
    name += ".damaged";
    name += path.extension();
    return util::TextOfPath(path.parent_path() / name);
}

namespace {

// The characters ODBC keeps out of a data source's name.
constexpr std::string_view kNotInDataSourceNames = "[]{}(),;?*=!@\\";

// Why a value of station.ini cannot be used, naming the key and the file.
std::string Unusable(const char* key, const std::string& value, const std::string& path, const std::string& why)
{
    return "Station settings not usable: [" + std::string(kDatabaseSection) + "] " + key + " in " + path + " is \"" +
           value + "\", " + why;
}

// The value of `key`, whole; empty when absent.
std::string SettingOf(const char* key, const std::string& path)
{
    return util::GetPrivateProfileValue(kDatabaseSection, key, path).value_or("");
}

} // namespace

bool ReadStationDatabaseSettings(const std::optional<std::string>& dataSource,
                                 std::optional<StationDatabaseSettings>& settings, std::string* error)
{
    settings.reset();
    const std::string path = StationSettingsPath();
    StationDatabaseSettings read;
    if (dataSource) {
        read.dataSource = *dataSource;
    } else {
        read.dataSource = SettingOf("DataSource", path);
        if (read.dataSource.find_first_of(kNotInDataSourceNames) != std::string::npos ||
            std::any_of(read.dataSource.begin(), read.dataSource.end(),
                        [](char ch) { return static_cast<unsigned char>(ch) < 0x20; })) {
            *error = Unusable("DataSource", read.dataSource, path,
                              "which is no data source's name: it holds one of " + std::string(kNotInDataSourceNames) +
                                  " (a comment goes on a line of its own)");
            return false;
        }
    }
    if (read.dataSource.empty() || util::EqualsIgnoringAsciiCase(read.dataSource, kDatabaseOff)) {
        return true;
    }
    read.table = SettingOf("Table", path);
    if (read.table.empty()) {
        read.table = kDefaultRunTable;
    } else if (!PlainSqlName(read.table)) {
        *error = Unusable("Table", read.table, path,
                          "not a plain SQL name (letters, digits and underscores, not starting with a digit, "
                          "optionally after a schema's name and a dot; a comment goes on a line of its own)");
        return false;
    }
    const std::string timeout = SettingOf("Timeout", path);
    if (!timeout.empty()) {
        const bool digits = timeout.size() <= 3 &&
                            std::all_of(timeout.begin(), timeout.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        const int seconds = digits ? std::stoi(timeout) : 0;
        if (seconds < 1 || seconds > kMaxDatabaseTimeoutSeconds) {
            *error = Unusable("Timeout", timeout, path,
                              "not a whole number of seconds from 1 to " + std::to_string(kMaxDatabaseTimeoutSeconds));
            return false;
        }
        read.timeoutSeconds = seconds;
    }
    read.station = SettingOf("Station", path);
    if (!util::IsUtf8(read.station)) {
        *error =
            Unusable("Station", util::EscapeControlChars(read.station), path,
                     "which is not UTF-8 text (the file is read as UTF-8 unless it begins with a byte-order mark); "
                     "save it as UTF-8 or UTF-16");
        return false;
    }
    if (util::CodePointCount(read.station) > kMaxStationNameCharacters) {
        *error = Unusable("Station", read.station.substr(0, 40) + "...", path,
                          "longer than " + std::to_string(kMaxStationNameCharacters) + " characters (" +
                              std::to_string(util::CodePointCount(read.station)) + ")");
        return false;
    }
    if (read.station.empty()) {
        read.station = util::HostName();
    }
    settings = std::move(read);
    return true;
}

bool DataSourceKnown(const std::string& name, std::string* why)
{
    if (util::OdbcDataSourceReachable(name)) {
        return true;
    }
    *why = "ODBC data source \"" + name + "\" not found in " + util::OdbcDataSourcePlaces();
    return false;
}

std::string KeptRecordPath(const std::string& outbox, const std::string& runId)
{
    return outbox + "." + runId + ".pending";
}

KeptRecord StationDatabase::Keep(const RunRecord& record) const
{
    Json entry;
    const std::string runId = NewRunId();
    entry["run_id"] = runId;
    entry["station"] = settings_.station;
    // Where it goes, whatever a later run names.
    entry["data_source"] = settings_.dataSource;
    entry["table"] = settings_.table;
    entry["record"] = Json::parse(RecordToJson(record), nullptr, false);
    KeptRecord kept;
    kept.line = entry.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (outbox_.empty()) {
        OutboxLock().Take(outbox_, util::LockWait{}, &kept.problem); // says why there is no place
        return kept;
    }
    // A file nobody else has yet: its lock is never waited for.
    const std::string file = KeptRecordPath(outbox_, runId);
    if (AppendLine(file, kept.line, util::LockWait{}, &kept.problem)) {
        kept.file = file;
    }
    return kept;
}

SendLimit StationDatabase::RunLimit(const CancelToken* cancel) const
{
    return SendLimit{Clock::now() + std::chrono::seconds(settings_.timeoutSeconds), cancel, false};
}

bool StationDatabase::Deliver(const RunRecord& record, const CancelToken* cancel, std::string* why) const
{
    return Deliver(Keep(record), RunLimit(cancel), why);
}

bool StationDatabase::Deliver(const KeptRecord& kept, const SendLimit& limit, std::string* why) const
{
    // Its own record first, straight from the run: no lock is needed for it.
    const Sending own = Send({settings_.dataSource, settings_.table}, {kept.line}, limit);
    const bool ownSent = !own.sent.empty();
    std::string lost;
    if (ownSent && !kept.file.empty()) {
        std::error_code ec;
        std::filesystem::remove(util::PathFromText(kept.file), ec); // left over, it is only sent once more
    } else if (!ownSent && kept.file.empty()) {
        lost = "Station database: the record is lost: it could not be kept for later (" + kept.problem +
               ") nor sent (" + JoinProblems(own.problems) + ")";
    }
    // Then the older ones while time is left; the troubles of the outbox are said each time.
    const bool waitsKept = !ownSent && !kept.file.empty();
    FlushResult rest = Drain(limit, false, false, waitsKept ? own.problems : std::vector<std::string>());
    std::string note;
    if (!lost.empty()) {
        note = lost;
    } else if (waitsKept && rest.outboxUnread) {
        // It could not join the outbox: it waits where it was kept.
        note =
            "Station database not reached, the run's record waits in " + kept.file + ": " + JoinProblems(own.problems);
    }
    rest.stopped = rest.stopped || own.stopped;
    rest.sent += ownSent ? 1 : 0;
    if (const std::string more = FlushNote(rest, outbox_); !more.empty()) {
        note += (note.empty() ? "" : "\n") + more;
    }
    if (note.empty()) {
        return true;
    }
    *why = std::move(note);
    return false;
}

std::string FlushNote(const FlushResult& result, const std::string& outbox)
{
    std::string note;
    if (result.setAside > 0) {
        note = "Station database: " +
               (result.setAside == 1
                    ? std::string("1 line of the outbox was no record; it was")
                    : std::to_string(result.setAside) + " lines of the outbox were no record; they were") +
               " moved to " + DamagedOutboxPath(outbox);
    }
    if (result.outboxUnread) {
        // The outbox itself could not be taken in hand.
        note +=
            (note.empty() ? "" : "\n") + std::string("Station database: the outbox was not read: ") + result.problem;
        if (result.waiting > 0) {
            note += "; " + CountOf(result.waiting, "record waits", "records wait") +
                    " beside it, each in a file of its own";
        }
    } else if (!result.problem.empty()) {
        // Some arrived: it was reached, the rest wait.
        note += (note.empty() ? "" : "\n") +
                (result.waiting == 0 ? std::string("Station database: ")
                 : result.sent > 0   ? "Station database: " + Waiting(result.waiting, outbox) + ": "
                                     : "Station database not reached, " + Waiting(result.waiting, outbox) + ": ") +
                result.problem;
    }
    return note;
}

// Sends `lines` (outbox entries) to `target`, oldest first, on a thread of its own: the
// run ids whose rows are committed (or were there already), and what kept the others
// back. Past the limit's deadline, or once its token is raised, the statement is
// cancelled and the send is left to end alone.
StationDatabase::Sending StationDatabase::Send(const Target& target, const std::vector<std::string>& lines,
                                               const SendLimit& limit) const
{
    const int timeoutSeconds = settings_.timeoutSeconds;
    auto job = std::make_shared<SendJob>();
    job->slides = limit.slides;
    job->deadline = limit.slides ? Clock::now() + std::chrono::seconds(timeoutSeconds) : limit.until;
    const auto left = std::chrono::ceil<std::chrono::seconds>(job->deadline - Clock::now()).count();
    if (left <= 0 || (limit.cancel != nullptr && limit.cancel->Raised())) {
        Sending none;
        none.stopped = left > 0;
        none.problems.push_back(none.stopped ? "sending was stopped" : RanOut(timeoutSeconds));
        return none;
    }
    const int loginSeconds = static_cast<int>(std::min<long long>(left, timeoutSeconds));
    // Given only what was left of a run's time, silence says nothing of the database.
    const bool partTime = !limit.slides && left < timeoutSeconds;
    try {
        std::thread([job, target, lines, timeoutSeconds, loginSeconds] {
            SendOnThread(*job, target, lines, timeoutSeconds, loginSeconds);
            const std::lock_guard hold(job->lock);
            job->done = true;
            job->changed.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        Sending failed;
        failed.problems.push_back(std::string("cannot start the send: ") + e.what());
        return failed;
    }

    std::unique_lock hold(job->lock);
    bool stopped = false;
    while (!job->done) {
        stopped = limit.cancel != nullptr && limit.cancel->Raised();
        if (stopped || Clock::now() >= job->deadline) {
            break;
        }
        job->changed.wait_until(hold, std::min(job->deadline, Clock::now() + kStopLook));
    }
    if (job->done) {
        return job->result;
    }
    job->stop.store(true);
    hold.unlock();
    // The cancel may itself wait on the driver (or a server that does not answer).
    try {
        std::thread([job] { job->session.Cancel(); }).detach();
    } catch (const std::system_error&) {
        // The send is left to end alone all the same.
    }
    hold.lock();
    job->changed.wait_for(hold, kCancelGrace, [&job] { return job->done; });
    Sending sending;
    sending.sent = job->result.sent;
    sending.stopped = stopped;
    // Whatever stopped it (an operator, a termination, a closed terminal), it was asked for.
    sending.problems.push_back(stopped ? "sending was stopped"
                               : (sending.sent.empty() && !partTime) || limit.slides
                                   ? "no answer from data source " + target.dataSource + " within " +
                                         std::to_string(timeoutSeconds) + " s; the wait was cancelled"
                                   : RanOut(timeoutSeconds));
    return sending;
}

namespace {

namespace fs = std::filesystem;

// The locks of a send are waited for no longer than the send itself may last.
util::LockWait WaitWithin(const SendLimit& limit, int timeoutSeconds)
{
    util::LockWait wait;
    wait.until = limit.slides ? Clock::now() + std::chrono::seconds(timeoutSeconds) : limit.until;
    if (const CancelToken* cancel = limit.cancel) {
        wait.stopped = [cancel] { return cancel->Raised(); };
    }
    return wait;
}

// The files of runs' records beside the outbox that have not joined it yet, oldest first.
std::vector<std::string> KeptRecordFiles(const std::string& outbox)
{
    const fs::path path = util::PathFromText(outbox);
    const std::string prefix = util::TextOfPath(path.filename()) + ".";
    std::vector<std::pair<fs::file_time_type, std::string>> found;
    std::error_code ec;
    for (fs::directory_iterator it(path.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = util::TextOfPath(it->path().filename());
        if (name.starts_with(prefix) && name.ends_with(".pending")) {
            std::error_code timeEc;
            found.emplace_back(fs::last_write_time(it->path(), timeEc), util::TextOfPath(it->path()));
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> files;
    for (auto& [time, file] : found) {
        files.push_back(std::move(file));
    }
    return files;
}

// A kept record is one line; a file far bigger is not one.
constexpr std::size_t kMaxKeptRecordBytes = 1U << 20U;

// The outbox's lines that are no record, on their way to the damaged-lines file: first
// into a file of their own beside it, one at a time, so that a large outbox of them is
// never held whole; appended to the damaged-lines file only once the outbox has been
// rewritten without them, so that no failure between the two can copy them twice.
class DamagedLines {
public:
    explicit DamagedLines(std::string path) : path_(std::move(path)) {}
    ~DamagedLines()
    {
        file_.close();
        if (!temp_.empty() && !keepTemp_) {
            std::error_code ec;
            fs::remove(util::PathFromText(temp_), ec);
        }
    }
    DamagedLines(const DamagedLines&) = delete;
    DamagedLines& operator=(const DamagedLines&) = delete;

    void Add(const std::string& line)
    {
        if (count_++ == 0) {
            temp_ = path_ + "." + NewRunId() + ".tmp";
            file_.open(util::PathFromText(temp_), std::ios::binary | std::ios::trunc);
        }
        file_ << line << '\n';
    }
    long long Count() const { return count_; }

    // Whether the damaged-lines file could take them: a regular file (or none yet) that
    // opens for appending. Asked before the outbox is rewritten.
    bool TargetWritable(std::string* why)
    {
        std::error_code ec;
        const fs::file_status status = fs::symlink_status(util::PathFromText(path_), ec);
        if (fs::exists(status) && !fs::is_regular_file(status)) {
            // A FIFO there would hold the open up.
            *why = "cannot write " + path_ + ": it is not a regular file";
            return false;
        }
        before_ = fs::exists(status) ? fs::file_size(util::PathFromText(path_), ec) : 0;
        target_.open(util::PathFromText(path_), std::ios::binary | std::ios::app);
        if (!target_.is_open()) {
            *why = "cannot write " + path_;
            return false;
        }
        return true;
    }
    // Whether every line is in the file of their own, flushed.
    bool Written(std::string* why)
    {
        file_.flush();
        const bool good = file_.is_open() && file_.good();
        file_.close();
        if (!good || file_.fail()) {
            *why = "cannot write " + temp_;
            return false;
        }
        return true;
    }
    // Appends them to the damaged-lines file; when that fails, it is taken back and they
    // stay in the file of their own, named in `why`.
    bool Move(std::string* why)
    {
        std::string error;
        const bool copied = util::ReadKeptFileInPieces(
            temp_, std::numeric_limits<std::size_t>::max(),
            [this](std::string_view bytes) { target_.write(bytes.data(), static_cast<std::streamsize>(bytes.size())); },
            &error);
        target_.flush();
        const bool good = copied && target_.good();
        target_.close();
        if (good && !target_.fail()) {
            return true;
        }
        std::error_code ec;
        fs::resize_file(util::PathFromText(path_), before_, ec);
        keepTemp_ = true;
        *why = CountOf(count_, "line", "lines") + " of the outbox that " + (count_ == 1 ? "was" : "were") +
               " no record moved to " + temp_ + ": cannot write " + path_;
        return false;
    }

private:
    std::string path_;
    std::string temp_;
    std::ofstream file_;
    std::ofstream target_;
    std::uintmax_t before_ = 0;
    long long count_ = 0;
    bool keepTemp_ = false;
};

// One piece of what waits, read under the outbox's lock.
struct Piece {
    std::vector<std::string> lines; // records, oldest first, within the outbox's bound
    int beyond = 0;                 // records after them, for the next piece
    int apart = 0;                  // records still in files of their own
};

// The runs' records kept beside the outbox join it, unless it is beyond its bound; false
// with why some could not in `why`.
// A bound's size as the note says it.
std::string SizeText(std::size_t bytes)
{
    return bytes % (1U << 20U) == 0 ? std::to_string(bytes >> 20U) + " MiB" : std::to_string(bytes >> 10U) + " KiB";
}

bool JoinKeptRecords(const std::string& outbox, std::size_t bound, const util::LockWait& wait, Piece& piece,
                     std::string* why)
{
    const std::vector<std::string> files = KeptRecordFiles(outbox);
    if (files.empty()) {
        return true;
    }
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(util::PathFromText(outbox), ec);
    if (!ec && size > bound) {
        piece.apart += static_cast<int>(files.size());
        *why = "records wait in files of their own beside the outbox until it is under " + SizeText(bound);
        return false;
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string error;
        const std::optional<std::string> text = util::ReadKeptFile(files[i], kMaxKeptRecordBytes, &error);
        std::size_t at = 0;
        bool joined = text.has_value();
        while (joined && at < text->size()) {
            std::size_t end = text->find('\n', at);
            end = end == std::string::npos ? text->size() : end;
            joined = end == at || AppendLine(outbox, text->substr(at, end - at), wait, &error);
            at = end + 1;
        }
        if (!joined) {
            piece.apart += static_cast<int>(files.size() - i);
            *why = "a record waits in " + files[i] + ": " + error;
            return false;
        }
        fs::remove(util::PathFromText(files[i]), ec);
    }
    return true;
}

// Sets the damaged lines aside, or leaves them in the outbox and says why in `problems`.
void SetAside(const std::string& outbox, DamagedLines& damaged, FlushResult& result, std::vector<std::string>& problems)
{
    const long long count = damaged.Count();
    std::string why;
    if (!damaged.TargetWritable(&why) || !damaged.Written(&why) ||
        !RewriteOutbox(
            outbox, [](const std::string& line) { return ParseEntry(line).has_value(); }, &why)) {
        problems.push_back(count == 1 ? "the outbox's line that is no record stays in it: " + why
                                      : "the outbox's " + std::to_string(count) +
                                            " lines that are no record stay in it: " + why);
        return;
    }
    if (!damaged.Move(&why)) {
        problems.push_back(why);
        return;
    }
    result.setAside += count;
}

// The next piece of what waits, taken under the outbox's lock, the runs' kept records
// joined to it first and the lines that are no record set aside; false, with `result`
// saying why, when the outbox could not be locked or read.
bool TakeRecords(const std::string& outbox, std::size_t bound, const util::LockWait& wait, Piece& piece,
                 FlushResult& result, std::vector<std::string>& problems, std::string& joinProblem)
{
    OutboxLock lock;
    std::string why;
    if (!lock.Take(outbox, wait, &why)) {
        result.outboxUnread = true;
        problems.push_back(why);
        piece.apart = static_cast<int>(KeptRecordFiles(outbox).size());
        return false;
    }
    joinProblem.clear();
    JoinKeptRecords(outbox, bound, wait, piece, &joinProblem);
    DamagedLines damaged(DamagedOutboxPath(outbox));
    std::size_t bytes = 0;
    const bool read = ForEachOutboxLine(
        outbox,
        [&](const std::string& line) {
            if (!ParseEntry(line)) {
                damaged.Add(line);
            } else if (piece.beyond == 0 && (bytes + line.size() < bound || piece.lines.empty())) {
                bytes += line.size() + 1;
                piece.lines.push_back(line);
            } else {
                ++piece.beyond; // the rest, in order, for the next piece
            }
        },
        &why);
    if (!read) {
        result.outboxUnread = true;
        problems.push_back(why);
        piece.lines.clear();
        piece.beyond = 0;
        return false;
    }
    if (damaged.Count() > 0) {
        SetAside(outbox, damaged, result, problems);
    }
    return true;
}

// The records by the data source and table each was kept for (a line from before they were
// kept, or every one when `everyHere`: `here`), the targets in the order they first appear.
struct RecordsByTarget {
    std::vector<StationDatabase::Target> order;
    std::map<StationDatabase::Target, std::vector<std::string>> lines;
};
RecordsByTarget GroupByTarget(std::vector<std::string>&& lines, const StationDatabase::Target& here, bool everyHere)
{
    RecordsByTarget groups;
    for (std::string& line : lines) {
        const StationDatabase::Target target = everyHere ? here : TargetOf(*ParseEntry(line)).value_or(here);
        if (groups.lines.find(target) == groups.lines.end()) {
            groups.order.push_back(target);
        }
        groups.lines[target].push_back(std::move(line));
    }
    return groups;
}

// Takes the `sent` records out of the outbox under its lock, keeping any added since they
// were read: how many it took out and how many records are left; nullopt, with why the
// sent ones stay added to `problems`, when it could not.
std::optional<std::pair<int, int>> DropSent(const std::string& outbox, const std::set<std::string>& sent,
                                            const util::LockWait& wait, std::vector<std::string>& problems)
{
    OutboxLock lock;
    std::string error;
    int removed = 0;
    int left = 0;
    const bool dropped = lock.Take(outbox, wait, &error) && RewriteOutbox(
                                                                outbox,
                                                                [&](const std::string& line) {
                                                                    const std::string runId = RunIdOf(line);
                                                                    if (sent.count(runId) != 0) {
                                                                        ++removed;
                                                                        return false;
                                                                    }
                                                                    left += runId.empty() ? 0 : 1;
                                                                    return true;
                                                                },
                                                                &error);
    if (!dropped) {
        problems.push_back(CountOf(static_cast<long long>(sent.size()), "record sent stays", "records sent stay") +
                           " in the outbox, to go again without a second row: " + error);
        return std::nullopt;
    }
    return std::make_pair(removed, left);
}

} // namespace

FlushResult StationDatabase::Drain(const SendLimit& limit, bool here, bool pieces,
                                   std::vector<std::string> earlier) const
{
    FlushResult result;
    std::vector<std::string> problems;
    const util::LockWait wait = WaitWithin(limit, settings_.timeoutSeconds);
    std::string joinProblem; // the last piece's: the kept records may join a later one
    for (;;) {
        Piece piece;
        if (!TakeRecords(outbox_, pieceBytes_, wait, piece, result, problems, joinProblem)) {
            result.waiting = piece.apart;
            break;
        }
        const int taken = static_cast<int>(piece.lines.size());
        RecordsByTarget groups = GroupByTarget(std::move(piece.lines), {settings_.dataSource, settings_.table}, here);
        std::set<std::string> sent;
        for (const Target& target : groups.order) {
            if (result.stopped) {
                break;
            }
            if (!limit.slides && Clock::now() >= limit.until) {
                // Their time is up before they were tried: they wait, and the run says why.
                if (problems.empty() && earlier.empty()) {
                    problems.push_back(RanOut(settings_.timeoutSeconds));
                }
                break;
            }
            Sending sending = Send(target, groups.lines[target], limit);
            sent.merge(sending.sent);
            result.stopped = sending.stopped;
            if (sending.problems.empty()) {
                continue;
            }
            const std::string why = JoinProblems(sending.problems);
            // Which of them could not be reached, when the records were for more than one.
            problems.push_back(groups.order.size() == 1
                                   ? why
                                   : "data source " + target.dataSource + " (table " + target.table + "): " + why);
        }
        int left = taken - static_cast<int>(sent.size()) + piece.beyond;
        if (!sent.empty()) {
            if (const auto dropped = DropSent(outbox_, sent, wait, problems)) {
                result.sent += dropped->first;
                left = dropped->second;
            } else {
                result.sent += static_cast<int>(sent.size());
            }
        }
        result.waiting = left + piece.apart;
        if (!pieces || piece.beyond == 0 || sent.empty() || result.stopped) {
            break;
        }
    }
    if (!joinProblem.empty()) {
        problems.push_back(joinProblem);
    }
    if (!result.outboxUnread) {
        // What kept the run's own record back comes first.
        earlier.insert(earlier.end(), problems.begin(), problems.end());
        problems = std::move(earlier);
    }
    result.problem = JoinProblems(problems);
    return result;
}

FlushResult StationDatabase::Flush(const CancelToken* cancel, bool here) const
{
    return Drain(SendLimit{Clock::now(), cancel, true}, here, true, {});
}

} // namespace molvex
