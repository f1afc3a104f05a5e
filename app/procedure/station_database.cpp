#include "app/procedure/station_database.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <shared_mutex>
#include <vector>

#include "app/procedure/outbox_file.h"
#include "app/procedure/run_columns.h"
#include "app/procedure/station_files.h"
#include "util/ascii_case.h"
#include "util/host_name.h"
#include "util/odbc_data_source.h"
#include "util/odbc_session.h"
#include "util/path_text.h"
#include "util/profile_values.h"

namespace molvex {
namespace {

using Json = nlohmann::ordered_json;

std::string SqlType(ColumnKind kind)
{
    switch (kind) {
    case ColumnKind::Key:
        // A run id from NewRunId takes 36 of the 64 characters.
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
        // Each side of the dot must pass by itself: `lab.runs` is accepted, while `.runs` and
        // `lab.` fail on their empty part.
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
    // Names and markers come from one walk over kRunColumns, and Send collects its values in the
    // same order, so the nth marker gets the nth column's value. Three columns would give `(a, b,
    // c) VALUES (?, ?, ?)`.
    for (std::size_t i = 0; i < kRunColumns.size(); ++i) {
        names += (i == 0 ? "" : ", ") + std::string(kRunColumns[i].name);
        markers += i == 0 ? "?" : ", ?";
    }
    return "INSERT INTO " + table + " (" + names + ") VALUES (" + markers + ")";
}

// Send looks up a refused row by this column, so the table must keep one Key column.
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
    // Tested first because at() throws on a path the entry lacks. An absent fact and a null one
    // both end as monostate, so a line queued before a column was added can still be sent.
    if (!entry.contains(pointer)) {
        return std::monostate{};
    }
    const Json& value = entry.at(pointer);
    if (value.is_null()) {
        return std::monostate{};
    }
    // Booleans are stored as 1 or 0. Any other kind of value in an Integer column, such as 1.5,
    // falls through and is passed as text.
    if (column.kind == ColumnKind::Integer && (value.is_number_integer() || value.is_boolean())) {
        return value.is_boolean() ? std::int64_t{value.get<bool>() ? 1 : 0} : value.get<std::int64_t>();
    }
    if (value.is_string()) {
        return value.get<std::string>();
    }
    // Numbers, arrays and objects go in as their JSON text, so 7 in a Text column becomes "7". The
    // replace handler substitutes invalid UTF-8 where dump would otherwise throw.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The entry of an outbox line; nullopt when the line is not one.
std::optional<Json> ParseEntry(const std::string& line)
{
    // With exceptions turned off, malformed text gives a discarded value instead of a throw. The
    // contains test has to precede the subscript, which would add a null run_id to an object
    // without one.
    Json entry = Json::parse(line, nullptr, false);
    if (entry.is_discarded() || !entry.is_object() || !entry.contains("run_id") || !entry["run_id"].is_string()) {
        return std::nullopt;
    }
    return entry;
}

// Gives an empty string for a line that cannot be parsed. NewRunId does not produce empty ids, so
// Flush finds no match for such a line and keeps it.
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
        // Each random word fills four bytes, lowest first: 0x11223344 is stored as 44 33 22 11.
        const std::uint32_t word = source();
        for (std::size_t k = 0; k < 4; ++k) {
            bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
        }
    }
    // The high half of byte 6 becomes the version, 4, and the top two bits of byte 8 become the
    // variant, binary 10. For example 0xAB turns into 0x4B in byte 6, and 0xFF into 0xBF in byte
    // 8.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0FU) | 0x40U);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3FU) | 0x80U);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before these bytes give the usual 8-4-4-4-12 grouping of hex digits.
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
    // One lock for the whole process, shared by all StationDatabase objects, because the ODBC mode
    // it protects is process-wide as well.
    static std::shared_mutex lock;
    return lock;
}

} // namespace

std::string DatabaseOutboxPath()
{
    const std::string log = StationLogPath();
    return log.empty() ? std::string()
                       : util::TextOfPath(util::PathFromText(log).parent_path() / "station-db-outbox.jsonl");
}

std::optional<StationDatabaseSettings> ReadStationDatabaseSettings(const std::optional<std::string>& dataSource)
{
    const std::string path = StationSettingsPath();
    StationDatabaseSettings settings;
    settings.dataSource =
        dataSource ? *dataSource : util::ReadProfileText(kDatabaseSection, "DataSource", "", path);
    // An argument that is present but empty counts as no database too, since it has already
    // replaced the DataSource of station.ini.
    if (settings.dataSource.empty() || util::EqualsIgnoringAsciiCase(settings.dataSource, kDatabaseOff)) {
        return std::nullopt;
    }
    settings.table = util::ReadProfileText(kDatabaseSection, "Table", "", path);
    if (settings.table.empty()) {
        settings.table = kDefaultRunTable;
    }
    settings.station = util::ReadProfileText(kDatabaseSection, "Station", "", path);
    if (settings.station.empty()) {
        settings.station = util::HostName();
    }
    return settings;
}

// Takes no lock itself; Send holds OdbcConfigurationLock exclusively around the call.
std::string DataSourceProblem(const std::string& name)
{
    if (util::FindOdbcDataSource(name)) {
        return {};
    }
    return "ODBC data source \"" + name + "\" not found in " + util::OdbcDataSourcePlaces();
}

std::string StationDatabase::Deliver(const RunRecord& record) const
{
    Json entry;
    entry["run_id"] = NewRunId();
    entry["station"] = settings_.station;
    entry["record"] = Json::parse(RecordToJson(record), nullptr, false);
    // Dumped without indentation because the outbox holds one entry per line; line breaks inside
    // strings are escaped by JSON.
    const std::string line = entry.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string error;
    {
        const OutboxLock lock(outbox_);
        error = lock.Problem();
        // If the lock was not obtained, its problem stays in `error` and the append is skipped.
        // Past this block a non-empty `error` therefore means that the record is not in the
        // outbox.
        if (error.empty() && AppendLine(outbox_, line, &error)) {
            error.clear();
        }
    }
    if (!error.empty()) {
        // Not kept: the record has this one chance to reach the database.
        const Sending sending = Send({line});
        if (sending.sent.empty()) {
            std::string why;
            for (const std::string& problem : sending.problems) {
                why += (why.empty() ? "" : "; ") + problem;
            }
            return "Station database: the record is lost: it could not be kept for later (" + error +
                   ") nor sent (" + why + ")";
        }
        return {};
    }
    // Sends older records along with this one, so the problem reported below may concern one of
    // those even when the new row arrived.
    const FlushResult result = Flush();
    if (result.problem.empty()) {
        return {};
    }
    return "Station database not reached, " + Waiting(result.waiting, outbox_) + ": " + result.problem;
}

// Sends `lines` (outbox entries), oldest first: the run ids whose rows are committed
// (or were there already), and what kept the others back.
StationDatabase::Sending StationDatabase::Send(const std::vector<std::string>& lines) const
{
    Sending sending;
    // Used for failures before the first insert: the result has no sent ids, so Flush leaves the
    // outbox as it is.
    auto fail = [&sending](std::string problem) {
        sending.problems.push_back(std::move(problem));
        return sending;
    };
    if (!PlainSqlName(settings_.table)) {
        return fail("the table name \"" + settings_.table +
                    "\" is not a plain SQL name (letters, digits and _, optionally schema.table)");
    }
    util::OdbcSession session;
    std::string problem;
    {
        // The lookup switches unixODBC's process-wide mode between the system's and the
        // user's data sources, which a connect at that moment would follow.
        {
            const std::unique_lock lookup(OdbcConfigurationLock());
            problem = DataSourceProblem(settings_.dataSource);
        }
        if (!problem.empty()) {
            return fail(problem);
        }
        // The exclusive lock must be gone by here, since a thread cannot take a shared_mutex it
        // already holds. Sharing lets several runs connect at once while still keeping lookups
        // out.
        const std::shared_lock connecting(OdbcConfigurationLock());
        if (!session.Connect(settings_.dataSource, kDatabaseTimeoutSeconds, &problem)) {
            return fail(problem);
        }
    }
    // Another station may create it at the same moment; the inserts say whether it exists.
    std::string createProblem;
    if (!session.Execute(CreateTableSql(settings_.table), {}, &createProblem) && session.LastFailureEndsSession()) {
        return fail(createProblem);
    }

    // A table name cannot be bound as a parameter, so it is pasted into the text, which relies on
    // the PlainSqlName check above.
    const std::string insert = InsertSql(settings_.table);
    const std::string exists = "SELECT COUNT(*) FROM " + settings_.table + " WHERE " + KeyColumn() + " = ?";
    for (const std::string& line : lines) {
        const std::optional<Json> entry = ParseEntry(line);
        if (!entry) {
            sending.problems.push_back("a line of the outbox is not a record; it is kept");
            continue;
        }
        std::vector<util::OdbcValue> values;
        for (const RunColumn& column : kRunColumns) {
            values.push_back(ValueOf(*entry, column));
        }
        const std::string runId = (*entry)["run_id"].get<std::string>();
        std::string insertProblem;
        if (session.Execute(insert, values, &insertProblem)) {
            sending.sent.insert(runId);
            continue;
        }
        // The failed CREATE TABLE may be the actual reason the insert was refused, so its text is
        // added.
        if (!createProblem.empty()) {
            insertProblem += " (" + createProblem + ")";
        }
        // Refused: a retry of a row that is there already counts as sent; a connection
        // that has gone or timed out fails the rest too, and they wait for the next run.
        std::vector<util::OdbcRow> rows;
        std::string existsProblem;
        if (session.LastFailureEndsSession() || !session.Execute(exists, {runId}, &existsProblem, &rows)) {
            sending.problems.push_back(insertProblem);
            // Later lines are not tried, but the ids already in `sent` remain valid and Flush
            // still removes them.
            break;
        }
        // The count arrives as text; anything but "0" means that the row exists.
        if (!rows.empty() && !rows[0].empty() && rows[0][0] && *rows[0][0] != "0") {
            sending.sent.insert(runId);
            continue;
        }
        // A row refused for a reason of its own is reported and the loop goes on, so one bad
        // record does not hold up those behind it.
        sending.problems.push_back(insertProblem);
    }
    return sending;
}

FlushResult StationDatabase::Flush() const
{
    FlushResult result;
    std::string error;
    std::optional<std::vector<std::string>> lines;
    {
        const OutboxLock lock(outbox_);
        if (!lock.Problem().empty()) {
            result.problem = lock.Problem();
            return result;
        }
        lines = ReadOutboxLines(outbox_, &error);
    }
    // A failed read gives nullopt and is an error; an outbox with no lines gives an empty vector
    // and is success.
    if (!lines) {
        result.problem = error;
        return result;
    }
    if (lines->empty()) {
        return result;
    }
    // Starts as the full number and is lowered once the file has been rewritten, so a failure on
    // the way still reports every line as waiting.
    result.waiting = static_cast<int>(lines->size());
    Sending sending = Send(*lines);
    std::vector<std::string>& problems = sending.problems;
    const std::set<std::string>& sent = sending.sent;

    if (!sent.empty()) {
        const OutboxLock lock(outbox_);
        std::optional<std::vector<std::string>> now;
        if (lock.Problem().empty()) {
            now = ReadOutboxLines(outbox_, &error);
        }
        if (!now) {
            problems.push_back("sent records stay in the outbox: " + (lock.Problem().empty() ? error : lock.Problem()));
        } else {
            // Records added since the first read stay; the sent ones go.
            std::vector<std::string> rest;
            // With A and B read at first, A sent and C appended meanwhile, `now` is A, B, C and
            // `rest` is B, C, so two records wait.
            for (const std::string& line : *now) {
                if (sent.count(RunIdOf(line)) == 0) {
                    rest.push_back(line);
                }
            }
            if (ReplaceOutboxLines(outbox_, rest, &error)) {
                result.waiting = static_cast<int>(rest.size());
            } else {
                // The rows are in the table although their lines remain. The next flush has those
                // inserts refused, finds the run ids present and counts them as sent.
                problems.push_back("sent records stay in the outbox: " + error);
            }
        }
    }
    result.sent = static_cast<int>(sent.size());
    for (const std::string& problem : problems) {
        result.problem += (result.problem.empty() ? "" : "; ") + problem;
    }
    return result;
}

} // namespace molvex
