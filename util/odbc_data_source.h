#pragma once
// Finding an ODBC data source in the driver manager's configuration: the system data
// sources first, then the user's. Where the driver manager keeps each is the system's
// own, in its platform file.

#include <string>

namespace molvex::util {

enum class OdbcScope { System, User };

// OdbcScopeFileNote's word for a file that is not there.
inline constexpr const char* kOdbcFileAbsent = "absent";

// A found data source, open until closed. Reads its settings from the file it was found in.
class OdbcDataSourceKey {
public:
    OdbcDataSourceKey() = default;
    OdbcDataSourceKey(OdbcScope scope, std::string name) : open_(true), scope_(scope), name_(std::move(name)) {}

    bool IsOpen() const { return open_; }
    explicit operator bool() const { return open_; }
    void Close() { open_ = false; }

    OdbcScope Scope() const { return scope_; }
    // The data source's name as its file spells it.
    const std::string& Name() const { return name_; }
    // A setting of the data source ("Driver", "Database", ...); empty when absent or closed.
    std::string Value(const std::string& key) const;

private:
    bool open_ = false;
    OdbcScope scope_ = OdbcScope::System;
    std::string name_;
};

// The data source named `name` (without regard to case), or a closed key when neither
// the system's nor the user's configuration has it. An absent file is not asked about, so
// that the look-up leaves no empty file behind; when either file is there but not a
// regular file, nothing is found, since the driver manager would block on it.
OdbcDataSourceKey FindOdbcDataSource(const std::string& name);

// The file the driver manager keeps `scope`'s data sources in; empty where they are not
// kept in a file.
std::string OdbcScopeFile(OdbcScope scope);

// Why the driver manager is not asked about `scope`'s file: "absent" (asking would make
// an empty one), "a FIFO, which is not read" (it would wait on it); empty when the file is
// a regular one, or there is none to check.
std::string OdbcScopeFileNote(OdbcScope scope);

// Where FindOdbcDataSource looks, for messages.
std::string OdbcDataSourcePlaces();

} // namespace molvex::util
