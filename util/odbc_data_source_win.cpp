#include "util/odbc_data_source.h"

#include <windows.h>

#include <sql.h>
#include <sqlext.h>

#include <vector>

#include "util/ascii_case.h"
#include "util/wide_text_win.h"

// The registry's data sources, as the driver manager keeps them, and the driver
// manager's own list of them.

namespace molvex::util {
namespace {

// Opens `path` below `root` one level at a time, for reading; the keys above the last
// are closed. Null when a level does not open.
HKEY OpenDataSourceKey(HKEY root, const std::string& name)
{
    const std::wstring levels[] = {L"SOFTWARE", L"ODBC", L"ODBC.INI", WideFromUtf8(name)};
    HKEY key = root;
    for (const std::wstring& level : levels) {
        HKEY next = nullptr;
        const LONG rc = RegOpenKeyExW(key, level.c_str(), 0, KEY_READ, &next);
        if (key != root) {
            RegCloseKey(key);
        }
        if (rc != ERROR_SUCCESS) {
            return nullptr;
        }
        key = next;
    }
    return key;
}

} // namespace

void OdbcDataSourceKey::Close()
{
    if (handle_ != nullptr) {
        RegCloseKey(static_cast<HKEY>(handle_));
        handle_ = nullptr;
    }
    open_ = false;
}

std::string OdbcDataSourceKey::Value(const std::string& key) const
{
    if (!open_ || handle_ == nullptr || key.empty()) {
        return {};
    }
    const std::wstring name = WideFromUtf8(key);
    DWORD type = 0;
    DWORD bytes = 0;
    if (RegQueryValueExW(static_cast<HKEY>(handle_), name.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return {};
    }
    std::vector<wchar_t> value(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegQueryValueExW(static_cast<HKEY>(handle_), name.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(value.data()), &bytes) != ERROR_SUCCESS) {
        return {};
    }
    return Utf8FromWide(std::wstring(value.data()));
}

OdbcDataSourceKey FindOdbcDataSource(const std::string& name)
{
    if (name.empty()) {
        return {};
    }
    for (const auto& [root, scope] :
         {std::pair{HKEY_LOCAL_MACHINE, OdbcScope::System}, {HKEY_CURRENT_USER, OdbcScope::User}}) {
        if (HKEY key = OpenDataSourceKey(root, name)) {
            return OdbcDataSourceKey(scope, name, key);
        }
    }
    return {};
}

bool OdbcDataSourceReachable(const std::string& name)
{
    if (name.empty()) {
        return false;
    }
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) {
        return false;
    }
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    bool found = false;
    SQLWCHAR dsn[SQL_MAX_DSN_LENGTH * 8 + 1] = {};
    SQLWCHAR description[512] = {};
    SQLSMALLINT dsnLength = 0;
    SQLSMALLINT descriptionLength = 0;
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST; !found; direction = SQL_FETCH_NEXT) {
        const SQLRETURN rc =
            SQLDataSourcesW(env, direction, dsn, static_cast<SQLSMALLINT>(std::size(dsn)), &dsnLength, description,
                            static_cast<SQLSMALLINT>(std::size(description)), &descriptionLength);
        if (!SQL_SUCCEEDED(rc)) {
            break;
        }
        found = EqualsIgnoringAsciiCase(Utf8FromWide(reinterpret_cast<const wchar_t*>(dsn)), name);
    }
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return found;
}

} // namespace molvex::util
