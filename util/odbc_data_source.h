#pragma once
// Finding an ODBC data source in the driver manager's configuration: the system data
// sources first, then the user's. Where the driver manager keeps each is the system's
// own, in its platform file.

#include <string>
#include <utility>

namespace molvex::util {

enum class OdbcScope { System, User };

// OdbcScopeFileNote's word for a file that is not there.
inline constexpr const char* kOdbcFileAbsent = "absent";

// A found data source, open until closed (at the latest when it goes). Reads its settings
// from where it was found: its section of odbc.ini here, its registry key on Windows.
class OdbcDataSourceKey {
public:
    OdbcDataSourceKey() = default;
    OdbcDataSourceKey(OdbcScope scope, std::string name, void* handle = nullptr)
        : open_(true), scope_(scope), name_(std::move(name)), handle_(handle)
    {
    }
    ~OdbcDataSourceKey() { Close(); }
    OdbcDataSourceKey(OdbcDataSourceKey&& other) noexcept
        : open_(std::exchange(other.open_, false)),
          scope_(other.scope_),
          name_(std::move(other.name_)),
          handle_(std::exchange(other.handle_, nullptr))
    {
    }
    OdbcDataSourceKey& operator=(OdbcDataSourceKey&& other) noexcept
    {
        if (this != &other) {
            Close();
            open_ = std::exchange(other.open_, false);
            scope_ = other.scope_;
            name_ = std::move(other.name_);
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    OdbcDataSourceKey(const OdbcDataSourceKey&) = delete;
    OdbcDataSourceKey& operator=(const OdbcDataSourceKey&) = delete;

    bool IsOpen() const { return open_; }
    explicit operator bool() const { return open_; }
    void Close();

    OdbcScope Scope() const { return scope_; }
    // The data source's name as its file spells it.
    const std::string& Name() const { return name_; }
    // A setting of the data source ("Driver", "Database", ...); empty when absent or closed.
    std::string Value(const std::string& key) const;
    // The system's open handle where it has one: on Windows the data source's registry
    // key (an HKEY), which Close closes; null here.
    void* SystemHandle() const { return handle_; }

private:
    bool open_ = false;
    OdbcScope scope_ = OdbcScope::System;
    std::string name_;
    void* handle_ = nullptr;
};

// The data source named `name` (without regard to case), or a closed key when neither
// the system's nor the user's configuration has it: the system's first, then the user's.
// Here an absent file is not asked about, so that the look-up leaves no empty file behind;
// when either file is there but not a regular file, nothing is found, since the driver
// manager would block on it. On Windows the key under HKEY_LOCAL_MACHINE, else under
// HKEY_CURRENT_USER, Software\ODBC\ODBC.INI\<name>, opened for reading.
OdbcDataSourceKey FindOdbcDataSource(const std::string& name);

// Whether a connection to `name` would find it: among the data sources the driver
// manager itself lists. Here FindOdbcDataSource's answer, read from the files unixODBC
// reads; on Windows the driver manager's own list (SQLDataSources), the registry's on
// Windows and, under Wine, this machine's unixODBC's.
bool OdbcDataSourceReachable(const std::string& name);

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
