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
#include "app/station/station_files.h"
#include "serial/cancel_token.h"
#include "util/ascii_case.h"
#include "util/host_name.h"
#include "util/odbc_data_source.h"
#include "util/odbc_session.h"
#include "util/path_text.h"
#include "util/private_profile.h"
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
        const bool plain = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || ch == '_';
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
    return sql + ")";
}

std::string InsertSql(const std::string& table)
{
    std::string names;
    std::string markers;
    for (std::size_t i = 0; i < kRunColumns.size(); ++i) {
        names += (i == 0 ? "" : ", ") + std::string(kRunColumns[i].name);
        markers += i == 0 ? "?" : ", ?";
    }
    return "INSERT INTO " + table + " (" + names + ") VALUES (" + markers + ")";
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

util::OdbcValue ValueOf(const Json& entry, const RunColumn& column)
{
    const Json::json_pointer pointer(column.field);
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

// Exclusive for a data-source lookup, shared for a connect.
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
    Clock::time_point deadline;  // pushed on by each record that arrives
    StationDatabase::Sending result;
    util::OdbcSession session;
    std::atomic<bool> stop{false};

    void Arrived(const std::string& runId, std::chrono::seconds timeout)
    {
        const std::lock_guard hold(lock);
        result.sent.insert(runId);
        deadline = Clock::now() + timeout;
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
                  int timeoutSeconds)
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
        const std::shared_lock connecting(OdbcConfigurationLock());
        if (!session.Connect(target.dataSource, timeoutSeconds, &problem)) {
            return job.Problem(problem);
        }
    }
    // Another station may create it at the same moment; the inserts say whether it exists.
    std::string createProblem;
    if (!session.Execute(CreateTableSql(target.table), {}, &createProblem) && session.LastFailureEndsSession()) {
        return job.Problem(createProblem);
    }

    const std::string insert = InsertSql(target.table);
    const std::string exists = "SELECT COUNT(*) FROM " + target.table + " WHERE " + KeyColumn() + " = ?";
    for (const std::string& line : lines) {
        if (job.stop.load()) {
            return;
        }
        const std::optional<Json> entry = ParseEntry(line);
        if (!entry) {
            continue;  // set aside by the flush; never here
        }
        std::vector<util::OdbcValue> values;
        for (const RunColumn& column : kRunColumns) {
            values.push_back(ValueOf(*entry, column));
        }
        const std::string runId = (*entry)["run_id"].get<std::string>();
        std::string insertProblem;
        if (session.Execute(insert, values, &insertProblem)) {
            job.Arrived(runId, timeout);
            continue;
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
        const bool digits =
            timeout.size() <= 3 && std::all_of(timeout.begin(), timeout.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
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
        *error = Unusable("Station", util::EscapeControlChars(read.station), path,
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

bool StationDatabase::Deliver(const RunRecord& record, const CancelToken* cancel, std::string* why) const
{
    Json entry;
    entry["run_id"] = NewRunId();
    entry["station"] = settings_.station;
    // Where it goes, whatever a later run names.
    entry["data_source"] = settings_.dataSource;
    entry["table"] = settings_.table;
    entry["record"] = Json::parse(RecordToJson(record), nullptr, false);
    const std::string line = entry.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string error;
    bool kept = false;
    {
        OutboxLock lock;
        kept = lock.Take(outbox_, &error) && AppendLine(outbox_, line, &error);
    }
    if (!kept) {
        // Not kept: the record has this one chance to reach the database.
        const Sending sending = Send({settings_.dataSource, settings_.table}, {line}, cancel);
        if (sending.sent.empty()) {
            *why = "Station database: the record is lost: it could not be kept for later (" + error + ") nor sent (" +
                   JoinProblems(sending.problems) + ")";
            return false;
        }
        return true;
    }
    std::string note = FlushNote(Flush(cancel), outbox_);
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
        note = "Station database: " + std::to_string(result.setAside) +
               (result.setAside == 1 ? " line of the outbox was no record; it was" : " lines of the outbox were no record; they were") +
               " moved to " + DamagedOutboxPath(outbox);
    }
    if (result.outboxUnread) {
        // Nothing was tried: the outbox itself could not be taken in hand.
        note += (note.empty() ? "" : "\n") + std::string("Station database: the outbox was not read: ") + result.problem;
    } else if (!result.problem.empty()) {
        note += (note.empty() ? "" : "\n") + std::string("Station database not reached, ") +
                Waiting(result.waiting, outbox) + ": " + result.problem;
    }
    return note;
}

// Sends `lines` (outbox entries) to `target`, oldest first, on a thread of its own: the
// run ids whose rows are committed (or were there already), and what kept the others
// back. Each record gets the timeout (the first with the login); past it, or once
// `cancel` is raised, the statement is cancelled and the send is left to end alone.
StationDatabase::Sending StationDatabase::Send(const Target& target, const std::vector<std::string>& lines,
                                               const CancelToken* cancel) const
{
    const int timeoutSeconds = settings_.timeoutSeconds;
    auto job = std::make_shared<SendJob>();
    job->deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
    try {
        std::thread([job, target, lines, timeoutSeconds] {
            SendOnThread(*job, target, lines, timeoutSeconds);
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
        stopped = cancel != nullptr && cancel->Raised();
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
    sending.problems.push_back(stopped ? "sending stopped by the operator"
                                       : "no answer from data source " + target.dataSource + " within " +
                                             std::to_string(timeoutSeconds) + " s; the wait was cancelled");
    return sending;
}

namespace {

// Appends the outbox's lines that are no record to the file beside it, one at a time: a
// large outbox of them is never held whole.
class DamagedLines {
public:
    explicit DamagedLines(std::string path) : path_(std::move(path)) {}

    void Add(const std::string& line)
    {
        if (count_++ == 0) {
            // Only a regular file of its own, never through a link: a FIFO there would
            // hold the open up.
            std::error_code ec;
            const auto status = std::filesystem::symlink_status(util::PathFromText(path_), ec);
            if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
                kept_ = false;
                return;
            }
            file_.open(util::PathFromText(path_), std::ios::binary | std::ios::app);
        }
        file_ << line << '\n';
    }
    long long Count() const { return count_; }
    // Whether every line reached the file.
    bool Close()
    {
        file_.flush();
        kept_ = kept_ && file_.is_open() && file_.good();
        file_.close();
        return kept_ && !file_.fail();
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::ofstream file_;
    long long count_ = 0;
    bool kept_ = true;
};

// The outbox's records into `lines`, read under its lock; the lines that are no record are
// moved beside it, or left where they are with why in `result.problem`. False, with
// `result` saying why, when the outbox could not be locked or read.
bool TakeRecords(const std::string& outbox, std::vector<std::string>& lines, FlushResult& result)
{
    OutboxLock lock;
    if (!lock.Take(outbox, &result.problem)) {
        result.outboxUnread = true;
        return false;
    }
    DamagedLines damaged(DamagedOutboxPath(outbox));
    std::string error;
    const bool read = ForEachOutboxLine(
        outbox,
        [&](const std::string& line) {
            if (ParseEntry(line)) {
                lines.push_back(line);
            } else {
                damaged.Add(line);
            }
        },
        &error);
    if (!read) {
        result.problem = error;
        result.outboxUnread = true;
        return false;
    }
    if (damaged.Count() == 0) {
        return true;
    }
    if (!damaged.Close()) {
        // They stay where they are; the records are sent all the same.
        result.problem = "the outbox's " + std::to_string(damaged.Count()) +
                         " lines that are no record stay in it: cannot write " + damaged.Path();
    } else if (!ReplaceOutboxLines(outbox, lines, &error)) {
        result.problem = "the outbox's lines that are no record stay in it: " + error;
    } else {
        result.setAside = damaged.Count();
    }
    return true;
}

// The records by the data source and table each was kept for (a line from before they were
// kept: `here`), the targets in the order they first appear.
struct RecordsByTarget {
    std::vector<StationDatabase::Target> order;
    std::map<StationDatabase::Target, std::vector<std::string>> lines;
};
RecordsByTarget GroupByTarget(std::vector<std::string>&& lines, const StationDatabase::Target& here)
{
    RecordsByTarget groups;
    for (std::string& line : lines) {
        const StationDatabase::Target target = TargetOf(*ParseEntry(line)).value_or(here);
        if (groups.lines.find(target) == groups.lines.end()) {
            groups.order.push_back(target);
        }
        groups.lines[target].push_back(std::move(line));
    }
    return groups;
}

// Takes the `sent` records out of the outbox under its lock, keeping any added since the
// first read; sets how many wait, or adds why the sent ones stay to `problems`.
void DropSent(const std::string& outbox, const std::set<std::string>& sent, FlushResult& result,
              std::vector<std::string>& problems)
{
    OutboxLock lock;
    std::string error;
    std::optional<std::vector<std::string>> now;
    if (lock.Take(outbox, &error)) {
        now = ReadOutboxLines(outbox, &error);
    }
    if (!now) {
        problems.push_back("sent records stay in the outbox: " + error);
        return;
    }
    std::vector<std::string> rest;
    for (const std::string& line : *now) {
        if (sent.count(RunIdOf(line)) == 0) {
            rest.push_back(line);
        }
    }
    if (ReplaceOutboxLines(outbox, rest, &error)) {
        result.waiting = static_cast<int>(rest.size());
    } else {
        problems.push_back("sent records stay in the outbox: " + error);
    }
}

} // namespace

FlushResult StationDatabase::Flush(const CancelToken* cancel) const
{
    FlushResult result;
    std::vector<std::string> lines;
    if (!TakeRecords(outbox_, lines, result) || lines.empty()) {
        return result;
    }
    result.waiting = static_cast<int>(lines.size());
    RecordsByTarget groups = GroupByTarget(std::move(lines), {settings_.dataSource, settings_.table});

    std::set<std::string> sent;
    std::vector<std::string> problems;
    if (!result.problem.empty()) {
        problems.push_back(result.problem);
    }
    for (const Target& target : groups.order) {
        if (result.stopped) {
            break;
        }
        Sending sending = Send(target, groups.lines[target], cancel);
        sent.merge(sending.sent);
        result.stopped = sending.stopped;
        if (sending.problems.empty()) {
            continue;
        }
        const std::string why = JoinProblems(sending.problems);
        // Which of them could not be reached, when the records were for more than one.
        problems.push_back(groups.order.size() == 1 ? why
                                                    : "data source " + target.dataSource + " (table " +
                                                          target.table + "): " + why);
    }
    if (!sent.empty()) {
        DropSent(outbox_, sent, result, problems);
    }
    result.sent = static_cast<int>(sent.size());
    result.problem.clear();
    for (const std::string& problem : problems) {
        result.problem += (result.problem.empty() ? "" : "; ") + problem;
    }
    return result;
}

} // namespace molvex
