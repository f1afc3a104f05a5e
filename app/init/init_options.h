#pragma once
// The command line of k410-init, kept apart from main so that it can be tested.

#include <optional>
#include <string>

namespace molvex::init {

inline constexpr const char* kProgramName = "k410-init";

enum class Action { Init, Restore, Batch, Station, ListPorts, ListBackups, FlushDatabase, Help, Version };

struct Options {
    Action action = Action::Init;
    int port = 0;
    std::string serial; // the argument's bytes, untouched
    bool verbose = false;
    bool trace = false;
    bool showFields = false;
    bool noVerify = false;               // leave out the read-back after the upload
    std::string restoreFile;             // --restore
    bool force = false;                  // --force: restore to a unit other than the backup's
    std::string batchFile;               // --batch
    std::optional<std::string> database; // --database: a data source, or "none"; else station.ini says
};

struct ParseResult {
    Options options;
    std::string error; // empty when the command line is usable
};

// Parses argv with getopt_long. `argv` may be permuted, as getopt does.
ParseResult ParseCommandLine(int argc, char* argv[]);

// The two-line synopsis shown after a usage error.
std::string UsageText();
// The full --help text, port map included.
std::string HelpText();
// "k410-init 1.0.0.1".
std::string VersionText();

} // namespace molvex::init
