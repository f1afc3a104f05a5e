#include "util/odbc_data_source.h"

// The registry's system and user data sources (HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER,
// Software\ODBC\ODBC.INI).

namespace molvex::util {

// The registry holds them; nothing to check before asking.
std::string OdbcScopeFile(OdbcScope /*scope*/)
{
    return {};
}

std::string OdbcScopeFileNote(OdbcScope /*scope*/)
{
    return {};
}

std::string OdbcDataSourcePlaces()
{
    // The driver manager keeps its data sources in the registry, as the ODBC Data Source
    // Administrator shows them.
    return "the ODBC data sources of the registry (system: HKEY_LOCAL_MACHINE\\Software\\ODBC\\ODBC.INI, "
           "user: HKEY_CURRENT_USER\\Software\\ODBC\\ODBC.INI)";
}

} // namespace molvex::util
