#pragma once
// Every run's record in a database the stations share, through ODBC. The record is kept
// in an outbox file beside the station log first, then sent with whatever waits there,
// oldest first; it leaves the outbox only once its row is committed. A retried record
// never makes a second row: each has a unique run id.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/station/station_files.h"
#include "app/station/station_log.h"

namespace molvex {

class CancelToken;

inline constexpr const char* kDatabaseSection = "StationDatabase";
inline constexpr const char* kDefaultRunTable = "k410_runs";
// `--database none`: no database for this run, whatever station.ini says.
inline constexpr const char* kDatabaseOff = "none";
// How long a record may take to reach the database (the login included for the first),
// whatever the driver does: past it the wait is cancelled and the record waits.
inline constexpr int kDatabaseTimeoutSeconds = 3;
inline constexpr int kMaxDatabaseTimeoutSeconds = 600;

struct StationDatabaseSettings {
    std::string dataSource; // an ODBC data-source name
    std::string table = kDefaultRunTable;
    std::string station; // the host name unless set
    int timeoutSeconds = kDatabaseTimeoutSeconds;
};

// station-db-outbox.jsonl, beside the station log; empty when the log has no place.
std::string DatabaseOutboxPath();

// Where the outbox's damaged lines are set aside: beside it.
std::string DamagedOutboxPath(const std::string& outbox);

// Where a run's record waits, in a file of its own beside the outbox, from before its
// message is shown until it is sent or has joined the outbox.
std::string KeptRecordPath(const std::string& outbox, const std::string& runId);

// How long a send may go on, and what ends it sooner. Every lock the send takes is
// waited for no longer.
struct SendLimit {
    std::chrono::steady_clock::time_point until;
    const CancelToken* cancel = nullptr; // may be null
    // A flush: each record that arrives gives the next the whole Timeout again. A run's
    // send has one deadline for all it sends.
    bool slides = false;
};

// A run's record as kept before its message: the outbox's line, and the file it waits in.
struct KeptRecord {
    std::string line;
    std::string file;    // empty when it could not be kept
    std::string problem; // why not
};
// A station's name in its records: a host name is far shorter.
inline constexpr std::size_t kMaxStationNameCharacters = 255;

// The [StationDatabase] section of station.ini, with `dataSource` (from --database) in
// place of its DataSource, in `settings`; no settings when no data source is named, or it
// is "none". False, with the reason naming the key and the file in `error`, when a value
// cannot be used as it stands: a DataSource that no data source's name can be, a Table
// that is not a plain SQL name, a Timeout that is not whole seconds from 1 to 600, a
// Station that is not UTF-8 text or longer than kMaxStationNameCharacters.
bool ReadStationDatabaseSettings(const std::optional<std::string>& dataSource,
                                 std::optional<StationDatabaseSettings>& settings, std::string* error);

// Whether ODBC's configuration has the data source; false with why not, naming the places
// it was looked for, in `why`.
bool DataSourceKnown(const std::string& name, std::string* why);

struct FlushResult {
    int sent = 0;         // records taken out of the outbox, their rows committed (or found already there)
    int waiting = 0;      // records still in the outbox, or in files of their own beside it
    std::string problem;  // why some wait; empty when none does
    bool stopped = false; // a stop was asked for: what was not sent waits
    // Lines that were no record, moved this time from the outbox to DamagedOutboxPath.
    long long setAside = 0;
    // The outbox could not be locked or read (`problem` says why): nothing was sent.
    bool outboxUnread = false;
};

// What a flush has to say in a line or two: how many were set aside and where, and what
// keeps records waiting. Empty when nothing is worth saying.
std::string FlushNote(const FlushResult& result, const std::string& outbox);

class StationDatabase {
public:
    // `pieceBytes`: how much of the outbox is taken in hand at a time (its bound).
    explicit StationDatabase(StationDatabaseSettings settings, std::string outboxPath = DatabaseOutboxPath(),
                             std::size_t pieceBytes = kMaxOutboxFileBytes)
        : settings_(std::move(settings)), outbox_(std::move(outboxPath)), pieceBytes_(pieceBytes)
    {
    }

    const StationDatabaseSettings& Settings() const { return settings_; }
    const std::string& OutboxPath() const { return outbox_; }

    // Keeps the run's record (with this data source and table) in a file of its own beside
    // the outbox, written whole, waiting for no lock: before the run's message.
    KeptRecord Keep(const RunRecord& record) const;
    // The run's send: from now, within the Timeout, ended sooner by `cancel` (may be null).
    SendLimit RunLimit(const CancelToken* cancel) const;
    // Sends the kept record, then what waits in the outbox, oldest first, each record to
    // its own data source and table, while `limit` allows; the kept record joins the outbox
    // when it was not sent. True when all arrived and nothing is worth saying; else false
    // with the note (what is wrong and how many records wait, or what was set aside) in
    // `why`. What was not sent waits.
    bool Deliver(const KeptRecord& kept, const SendLimit& limit, std::string* why) const;
    // Keep and Deliver within RunLimit(cancel).
    bool Deliver(const RunRecord& record, const CancelToken* cancel, std::string* why) const;
    // Sends what waits in the outbox (and beside it), oldest first, each record to the data
    // source and table it was kept for (a line from before they were kept, or every one
    // when `here`: to this one's). An outbox beyond its bound goes in pieces. A line that
    // is no record is moved beside the outbox.
    FlushResult Flush(const CancelToken* cancel = nullptr, bool here = false) const;

    struct Target {
        std::string dataSource;
        std::string table;
        bool operator<(const Target& other) const
        {
            return dataSource != other.dataSource ? dataSource < other.dataSource : table < other.table;
        }
    };
    struct Sending {
        std::set<std::string> sent; // run ids
        std::vector<std::string> problems;
        bool stopped = false;
    };

private:
    Sending Send(const Target& target, const std::vector<std::string>& lines, const SendLimit& limit) const;
    // What waits, sent while `limit` allows; one piece of the outbox unless `pieces`.
    // `earlier`: what kept a run's own record back, said first.
    FlushResult Drain(const SendLimit& limit, bool here, bool pieces, std::vector<std::string> earlier) const;

    StationDatabaseSettings settings_;
    std::string outbox_;
    std::size_t pieceBytes_;
};

} // namespace molvex
