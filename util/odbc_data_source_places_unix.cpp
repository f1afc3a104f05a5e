#include "util/odbc_data_source.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "util/file_kind_unix.h"
#include "util/system_error.h"

// unixODBC's places: odbc.ini in $ODBCSYSINI, else the system folder, then $ODBCINI,
// else ~/.odbc.ini (the system folder is taken once per process; the user's file is
// looked up on every call).

namespace molvex::util {
namespace {

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

// unixODBC's user folder: $HOME, else the password database's.
std::string HomeFolder()
{
    std::string home = Variable("HOME");
    if (home.empty()) {
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
            home = entry->pw_dir;
        }
    }
    return home;
}

} // namespace

std::string OdbcScopeFile(OdbcScope scope)
{
    if (scope == OdbcScope::System) {
        // $ODBCSYSINI names the system folder, else the one unixODBC was built with.
        const std::string folder = Variable("ODBCSYSINI");
        return folder.empty() ? std::string(MOLVEX_ODBC_SYSTEM_INI) : folder + "/odbc.ini";
    }
    const std::string userIni = Variable("ODBCINI");
    return userIni.empty() ? HomeFolder() + "/.odbc.ini" : userIni;
}

std::string OdbcScopeFileNote(OdbcScope scope)
{
    struct stat st {};
    if (::stat(OdbcScopeFile(scope).c_str(), &st) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? kOdbcFileAbsent : SystemErrorText("not readable", errno);
    }
    if (!S_ISREG(st.st_mode)) {
        return FileKindText(st.st_mode) + ", which is not read";
    }
    return {};
}

// "/etc/odbc.ini (system) or /home/op/.odbc.ini (user, absent)".
std::string OdbcDataSourcePlaces()
{
    std::string places;
    for (const OdbcScope scope : {OdbcScope::System, OdbcScope::User}) {
        const std::string note = OdbcScopeFileNote(scope);
        places += places.empty() ? "" : " or ";
        places += OdbcScopeFile(scope) + (scope == OdbcScope::System ? " (system" : " (user");
        places += note.empty() ? ")" : ", " + note + ")";
    }
    return places;
}

} // namespace molvex::util
