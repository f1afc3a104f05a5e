/*
 * Builds the text from the environment on each call, following unixODBC's order of lookup, without
 * checking that either file exists.
 */
#include "util/odbc_data_source.h"

#include <cstdlib>

namespace molvex::util {

std::string OdbcDataSourcePlaces()
{
    // unixODBC: $ODBCSYSINI names the system folder, else the one it was built with.
    const char* systemFolder = std::getenv("ODBCSYSINI");
    // An empty variable counts as unset: ODBCSYSINI=/opt/odbc gives /opt/odbc/odbc.ini, an empty
    // one the built-in path.
    const std::string system = systemFolder != nullptr && systemFolder[0] != '\0'
                                   ? std::string(systemFolder) + "/odbc.ini"
                                   : std::string(MOLVEX_ODBC_SYSTEM_INI);
    const char* userIni = std::getenv("ODBCINI");
    const char* home = std::getenv("HOME");
    // ODBCINI names the file itself, so nothing is appended to it.
    const std::string user = userIni != nullptr && userIni[0] != '\0' ? userIni
                             : home != nullptr                          ? std::string(home) + "/.odbc.ini"
                                                                        : std::string("~/.odbc.ini");
    return system + " (system) or " + user + " (user)";
}

} // namespace molvex::util
