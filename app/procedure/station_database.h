#pragma once
// Every run's record in a database the stations share, through ODBC. The record is kept
// in an outbox file beside the station log first, then sent with whatever waits there,
// oldest first; it leaves the outbox only once its row is committed. A retried record
// never makes a second row: each has a unique run id.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/procedure/station_log.h"

namespace molvex {

inline constexpr const char* kDatabaseSection = "StationDatabase";
inline constexpr const char* kDefaultRunTable = "k410_runs";
// `--database none`: no database for this run, whatever station.ini says.
inline constexpr const char* kDatabaseOff = "none";
// Bound on the login and on each statement, so a dead server holds no run up for long.
inline constexpr int kDatabaseTimeoutSeconds = 3;

struct StationDatabaseSettings {
    std::string dataSource;  // an ODBC data-source name
    std::string table = kDefaultRunTable;
    std::string station;     // the host name unless set
};

// $XDG_STATE_HOME/<tool>/station-db-outbox.jsonl: beside the station log.
std::string DatabaseOutboxPath();

// The [StationDatabase] section of station.ini, with `dataSource` (from --database) in
// place of its DataSource. nullopt when no data source is named, or it is "none".
std::optional<StationDatabaseSettings> ReadStationDatabaseSettings(const std::optional<std::string>& dataSource);

// Empty when ODBC's configuration has the data source; else why not, naming the places
// it was looked for.
std::string DataSourceProblem(const std::string& name);

struct FlushResult {
    int sent = 0;     // rows committed (or found already there)
    int waiting = 0;  // records still in the outbox
    std::string problem;  // why some wait; empty when none does
};

class StationDatabase {
public:
    explicit StationDatabase(StationDatabaseSettings settings, std::string outboxPath = DatabaseOutboxPath())
        : settings_(std::move(settings)), outbox_(std::move(outboxPath))
    {
    }

    const StationDatabaseSettings& Settings() const { return settings_; }
    const std::string& OutboxPath() const { return outbox_; }

    // Keeps the run's record in the outbox, then sends everything that waits there.
    // Empty when all arrived, else what is wrong and how many records wait.
    std::string Deliver(const RunRecord& record) const;
    // Sends what waits in the outbox, oldest first.
    FlushResult Flush() const;

private:
    struct Sending {
        std::set<std::string> sent;  // run ids
        std::vector<std::string> problems;
    };
    Sending Send(const std::vector<std::string>& lines) const;

    StationDatabaseSettings settings_;
    std::string outbox_;
};

} // namespace molvex
