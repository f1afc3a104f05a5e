#pragma once
// One connection to an ODBC data source: connect with a bound on the wait, run SQL,
// run prepared statements with bound parameters. The ODBC API is the same everywhere;
// only the driver manager's library differs, and the build picks it.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace molvex::util {

// A bound parameter: SQL NULL, an integer or a text (UTF-8).
using OdbcValue = std::variant<std::monostate, std::int64_t, std::string>;
// A fetched row: each column's text, or nullopt for NULL.
using OdbcRow = std::vector<std::optional<std::string>>;

class OdbcSession {
public:
    OdbcSession() = default;
    ~OdbcSession();
    OdbcSession(const OdbcSession&) = delete;
    OdbcSession& operator=(const OdbcSession&) = delete;

    // Connects to the data source `dsn` with the user and password of its own
    // configuration. The login and every later statement give up after `timeoutSeconds`.
    // False with the driver's diagnostics in `error`.
    bool Connect(const std::string& dsn, int timeoutSeconds, std::string* error);
    bool Connected() const { return dbc_ != nullptr; }
    void Disconnect();

    // Prepares `sql`, binds `params` to its markers in order and runs it; with autocommit
    // on, a statement that succeeded is committed. Rows it returns land in `rows` when given.
    bool Execute(const std::string& sql, const std::vector<OdbcValue>& params, std::string* error,
                 std::vector<OdbcRow>* rows = nullptr);

    // Cancels the statement running now on another thread and fails every later one:
    // for a watchdog, since drivers do not apply their time-outs to every wait (a lock,
    // a server that no longer answers). The call itself may wait on the driver.
    void Cancel();
    bool Cancelled() const { return cancelled_.load(); }

    // The SQLSTATE of the last failure ("08001", "HYT00", ...).
    const std::string& LastSqlState() const { return lastState_; }
    // Whether it says the connection is gone or a time-out struck: later statements
    // would fare no better.
    bool LastFailureEndsSession() const;

private:
    class Running;

    // The rows of the statement `stmt` (SQLHSTMT) has just run, appended to `rows`.
    bool FetchRows(void* stmt, const std::string& sql, std::vector<OdbcRow>& rows, std::string* error);

    std::string lastState_;
    void* env_ = nullptr; // SQLHENV
    void* dbc_ = nullptr; // SQLHDBC
    int timeoutSeconds_ = 0;
    std::mutex running_;        // guards `statement_` against Cancel
    void* statement_ = nullptr; // SQLHSTMT of the statement running now
    std::atomic<bool> cancelled_{false};
};

} // namespace molvex::util
