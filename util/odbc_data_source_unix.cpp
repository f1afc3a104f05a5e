#include "util/odbc_data_source.h"

#include <odbcinst.h>

#include <optional>
#include <string_view>
#include <vector>

#include "util/ascii_case.h"

namespace molvex::util {
namespace {

constexpr const char* kOdbcIni = "ODBC.INI";

UWORD ConfigMode(OdbcScope scope)
{
    return scope == OdbcScope::System ? ODBC_SYSTEM_DSN : ODBC_USER_DSN;
}

// The installer reads the system's or the user's odbc.ini according to a process-wide
// mode; this puts the mode back when it goes.
class ScopedConfigMode {
public:
    explicit ScopedConfigMode(OdbcScope scope)
    {
        if (SQLGetConfigMode(&saved_) == 0) {
            saved_ = ODBC_BOTH_DSN;
        }
        SQLSetConfigMode(ConfigMode(scope));
    }
    ~ScopedConfigMode() { SQLSetConfigMode(saved_); }
    ScopedConfigMode(const ScopedConfigMode&) = delete;
    ScopedConfigMode& operator=(const ScopedConfigMode&) = delete;

private:
    UWORD saved_ = ODBC_BOTH_DSN;
};

// A profile read with a buffer that grows until the answer fits: a list of names comes
// back as zero-separated entries.
std::string ReadProfile(const char* section, const char* key)
{
    std::vector<char> buffer(4096);
    for (;;) {
        const int n =
            SQLGetPrivateProfileString(section, key, "", buffer.data(), static_cast<int>(buffer.size()), kOdbcIni);
        if (n < 0) {
            return {};
        }
        if (static_cast<std::size_t>(n) < buffer.size() - 2 || buffer.size() >= (1U << 24U)) {
            return std::string(buffer.data(), static_cast<std::size_t>(n));
        }
        buffer.resize(buffer.size() * 4);
    }
}

std::optional<std::string> FindIn(OdbcScope scope, const std::string& name)
{
    const ScopedConfigMode mode(scope);
    const std::string sections = ReadProfile(nullptr, nullptr);
    std::string_view rest(sections);
    while (!rest.empty()) {
        const std::size_t zero = rest.find('\0');
        const std::string_view section = rest.substr(0, zero);
        if (!section.empty() && EqualsIgnoringAsciiCase(section, name)) {
            return std::string(section);
        }
        if (zero == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(zero + 1);
    }
    return std::nullopt;
}

} // namespace

void OdbcDataSourceKey::Close()
{
    open_ = false;
}

std::string OdbcDataSourceKey::Value(const std::string& key) const
{
    if (!open_ || key.empty()) {
        return {};
    }
    const ScopedConfigMode mode(scope_);
    return ReadProfile(name_.c_str(), key.c_str());
}

OdbcDataSourceKey FindOdbcDataSource(const std::string& name)
{
    if (name.empty()) {
        return {};
    }
    bool ask[2] = {};
    for (const OdbcScope scope : {OdbcScope::System, OdbcScope::User}) {
        const std::string note = OdbcScopeFileNote(scope);
        if (!note.empty() && note != kOdbcFileAbsent) {
            return {};
        }
        ask[static_cast<int>(scope)] = note.empty();
    }
    for (const OdbcScope scope : {OdbcScope::System, OdbcScope::User}) {
        if (!ask[static_cast<int>(scope)]) {
            continue;
        }
        if (auto found = FindIn(scope, name)) {
            return OdbcDataSourceKey(scope, std::move(*found));
        }
    }
    return {};
}

bool OdbcDataSourceReachable(const std::string& name)
{
    return FindOdbcDataSource(name).IsOpen();
}

} // namespace molvex::util
