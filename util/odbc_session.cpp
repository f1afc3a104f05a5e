#include "util/odbc_session.h"

#include <sql.h>
#include <sqlext.h>

#include <filesystem>
#include <memory>

#include "util/odbc_data_source.h"
#include "util/path_text.h"

namespace molvex::util {
namespace {

// Where no user file of data sources was, the driver manager makes an empty one as it looks
// a data source up for a connection; one it made is taken away again, so that the user's
// configuration stays as the user left it (and says "absent" where it is).
class UserFileLeftAbsent {
public:
    UserFileLeftAbsent() : path_(OdbcScopeFile(OdbcScope::User))
    {
        std::error_code ec;
        absent_ = !path_.empty() && !std::filesystem::exists(std::filesystem::symlink_status(PathFromText(path_), ec));
    }
    ~UserFileLeftAbsent()
    {
        std::error_code ec;
        const std::filesystem::path path = PathFromText(path_);
        if (absent_ && std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)) &&
            std::filesystem::file_size(path, ec) == 0 && !ec) {
            std::filesystem::remove(path, ec);
        }
    }
    UserFileLeftAbsent(const UserFileLeftAbsent&) = delete;
    UserFileLeftAbsent& operator=(const UserFileLeftAbsent&) = delete;

private:
    std::string path_;
    bool absent_ = false;
};

// The statement as a message names it: its start.
std::string Brief(const std::string& sql)
{
    // A cut statement is 60 characters long as well: 57 of its own and the three dots.
    return sql.size() <= 60 ? sql : sql.substr(0, 57) + "...";
}

// "SQLSTATE message" for every diagnostic record of the handle, joined by "; ", on one
// line; `state` receives the first record's SQLSTATE.
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, const std::string& what, std::string* state = nullptr)
{
    std::string text = what;
    if (state != nullptr) {
        state->clear();
    }
    // Records are numbered from 1 and read until the driver has no more. A message too long for
    // the buffer still counts as success and is used in its cut form. With a null handle only
    // `what` comes back.
    for (SQLSMALLINT i = 1; handle != nullptr; ++i) {
        SQLCHAR sqlState[6] = {};
        SQLINTEGER native = 0;
        SQLCHAR message[1024] = {};
        SQLSMALLINT length = 0;
        const SQLRETURN rc = SQLGetDiagRec(type, handle, i, sqlState, &native, message,
                                           static_cast<SQLSMALLINT>(sizeof message), &length);
        if (!SQL_SUCCEEDED(rc)) {
            break;
        }
        std::string line;
        for (const char* p = reinterpret_cast<const char*>(message); *p != '\0'; ++p) {
            // A run of line breaks and tabs becomes one space, and none at the start of the line:
            // "a\r\n\tb" gives "a b".
            const bool blank = *p == '\n' || *p == '\r' || *p == '\t';
            if (!blank) {
                line += *p;
            } else if (!line.empty() && line.back() != ' ') {
                line += ' ';
            }
        }
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        if (state != nullptr && i == 1) {
            *state = reinterpret_cast<const char*>(sqlState);
        }
        text += (i == 1 ? ": " : "; ") + std::string(reinterpret_cast<const char*>(sqlState)) + " " + line;
    }
    return text;
}

// Frees the statement on every way out of Execute, so the early returns need no clean-up of their
// own.
struct StatementDeleter {
    void operator()(void* stmt) const { SQLFreeHandle(SQL_HANDLE_STMT, stmt); }
};
using Statement = std::unique_ptr<void, StatementDeleter>;

// Binds each value to its marker, in order. The values and `lengths` are the bound
// buffers: they must stay put until the statement has run.
bool BindParameters(SQLHANDLE stmt, std::vector<OdbcValue>& values, std::vector<SQLLEN>& lengths, std::string* error)
{
    lengths.assign(values.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto number = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc = SQL_SUCCESS;
        if (auto* integer = std::get_if<std::int64_t>(&values[i])) {
            lengths[i] = 0;
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, integer, 0,
                                  &lengths[i]);
        } else if (auto* chars = std::get_if<std::string>(&values[i])) {
            lengths[i] = static_cast<SQLLEN>(chars->size());
            rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                  chars->empty() ? 1 : chars->size(), 0, chars->data(),
                                  static_cast<SQLLEN>(chars->size()), &lengths[i]);
        } else {
            lengths[i] = SQL_NULL_DATA;
            rc =
                SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, &lengths[i]);
        }
        if (!SQL_SUCCEEDED(rc)) {
            *error = Diagnostics(SQL_HANDLE_STMT, stmt, "cannot bind parameter " + std::to_string(number));
            return false;
        }
    }
    return true;
}

// One column of the current row as text, nullopt for NULL; SQLGetData's failure in `rc`.
std::optional<std::string> ReadColumn(SQLHANDLE stmt, SQLUSMALLINT column, SQLRETURN& rc)
{
    std::string value;
    rc = SQL_SUCCESS;
    // A long value comes in pieces; each but the last fills the buffer.
    for (;;) {
        char buffer[1024];
        SQLLEN length = 0;
        const SQLRETURN got = SQLGetData(stmt, column, SQL_C_CHAR, buffer, sizeof buffer, &length);
        if (got == SQL_NO_DATA) {
            break;
        }
        if (!SQL_SUCCEEDED(got)) {
            rc = got;
            return std::nullopt;
        }
        if (length == SQL_NULL_DATA) {
            return std::nullopt;
        }
        const bool whole = got == SQL_SUCCESS;
        value.append(buffer, whole ? static_cast<std::size_t>(length) : sizeof buffer - 1);
        if (whole) {
            break;
        }
    }
    return value;
}

} // namespace

// Visible to Cancel while it lives; withdrawn before the handle is freed.
class OdbcSession::Running {
public:
    Running(OdbcSession& session, void* statement) : session_(session)
    {
        const std::lock_guard lock(session_.running_);
        session_.statement_ = statement;
    }
    ~Running()
    {
        const std::lock_guard lock(session_.running_);
        session_.statement_ = nullptr;
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    OdbcSession& session_;
};

bool OdbcSession::LastFailureEndsSession() const
{
    // 08: connection exceptions; HYT00/HYT01: time-outs; HY008: cancelled; 57014: a
    // statement cancelled (PostgreSQL's own code).
    return cancelled_.load() || lastState_.starts_with("08") || lastState_.starts_with("HYT") ||
           lastState_ == "HY008" || lastState_ == "57014";
}

void OdbcSession::Cancel()
{
    cancelled_.store(true);
    const std::lock_guard lock(running_);
    if (statement_ != nullptr) {
        SQLCancel(statement_);
    }
}

OdbcSession::~OdbcSession()
{
    Disconnect();
}

// Works from the inside out, as ODBC demands: the connection is closed, then its handle freed,
// then the environment it was made from. The pointers are set to null, so a second call, or the
// destructor after an explicit call, does nothing.
void OdbcSession::Disconnect()
{
    if (dbc_ != nullptr) {
        SQLDisconnect(dbc_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        dbc_ = nullptr;
    }
    if (env_ != nullptr) {
        SQLFreeHandle(SQL_HANDLE_ENV, env_);
        env_ = nullptr;
    }
}

bool OdbcSession::Connect(const std::string& dsn, int timeoutSeconds, std::string* error)
{
    Disconnect();
    timeoutSeconds_ = timeoutSeconds;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_))) {
        env_ = nullptr;
        *error = "cannot start ODBC: no environment handle";
        return false;
    }
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_))) {
        *error = Diagnostics(SQL_HANDLE_ENV, env_, "cannot start ODBC");
        dbc_ = nullptr;
        Disconnect();
        return false;
    }
    const auto seconds = reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds));
    SQLSetConnectAttr(dbc_, SQL_ATTR_LOGIN_TIMEOUT, seconds, 0);
    SQLSetConnectAttr(dbc_, SQL_ATTR_CONNECTION_TIMEOUT, seconds, 0);
    // SQLConnect takes the name as a name: nothing in it can add connection attributes.
    std::string name = dsn;
    const UserFileLeftAbsent userFile;
    const SQLRETURN rc = SQLConnect(dbc_, reinterpret_cast<SQLCHAR*>(name.data()),
                                    static_cast<SQLSMALLINT>(name.size()), nullptr, 0, nullptr, 0);
    if (!SQL_SUCCEEDED(rc)) {
        *error = Diagnostics(SQL_HANDLE_DBC, dbc_, "cannot connect to data source " + dsn, &lastState_);
        SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
        dbc_ = nullptr;
        Disconnect();
        return false;
    }
    return true;
}

bool OdbcSession::Execute(const std::string& sql, const std::vector<OdbcValue>& params, std::string* error,
                          std::vector<OdbcRow>* rows)
{
    if (dbc_ == nullptr) {
        *error = "not connected";
        return false;
    }
    if (cancelled_.load()) {
        *error = Brief(sql) + ": cancelled";
        return false;
    }
    SQLHANDLE raw = nullptr;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &raw))) {
        *error = Diagnostics(SQL_HANDLE_DBC, dbc_, "cannot make a statement");
        return false;
    }
    const Statement stmt(raw);
    const Running running(*this, raw);
    SQLSetStmtAttr(raw, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds_)), 0);
    std::string text = sql;
    if (!SQL_SUCCEEDED(
            SQLPrepare(raw, reinterpret_cast<SQLCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size())))) {
        *error = Diagnostics(SQL_HANDLE_STMT, raw, "cannot prepare " + Brief(sql), &lastState_);
        return false;
    }
    // The bound buffers must stay put until the statement has run.
    std::vector<OdbcValue> values = params;
    std::vector<SQLLEN> lengths;
    if (!BindParameters(raw, values, lengths, error)) {
        return false;
    }
    const SQLRETURN rc = SQLExecute(raw);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        *error = Diagnostics(SQL_HANDLE_STMT, raw, Brief(sql) + " failed", &lastState_);
        return false;
    }
    if (rows == nullptr) {
        return true;
    }
    return FetchRows(raw, sql, *rows, error);
}

bool OdbcSession::FetchRows(void* stmt, const std::string& sql, std::vector<OdbcRow>& rows, std::string* error)
{
    SQLSMALLINT columns = 0;
    SQLNumResultCols(stmt, &columns);
    while (columns > 0) {
        const SQLRETURN fetched = SQLFetch(stmt);
        if (fetched == SQL_NO_DATA) {
            break;
        }
        if (!SQL_SUCCEEDED(fetched)) {
            *error = Diagnostics(SQL_HANDLE_STMT, stmt, "cannot fetch a row of " + Brief(sql), &lastState_);
            return false;
        }
        OdbcRow row;
        for (SQLUSMALLINT c = 1; c <= static_cast<SQLUSMALLINT>(columns); ++c) {
            SQLRETURN got = SQL_SUCCESS;
            row.push_back(ReadColumn(stmt, c, got));
            if (!SQL_SUCCEEDED(got)) {
                *error = Diagnostics(SQL_HANDLE_STMT, stmt, "cannot read a column of " + Brief(sql), &lastState_);
                return false;
            }
        }
        rows.push_back(std::move(row));
    }
    return true;
}

} // namespace molvex::util
