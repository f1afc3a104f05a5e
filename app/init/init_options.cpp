#include "app/init/init_options.h"

#include <getopt.h>

#include <array>

#include "app/cli/option_words.h"
#include "serial/port_namespace.h"
#include "util/option_table.h"

namespace molvex::init {
namespace {

enum LongOnly : int {
    kTrace = 256,
    kShowFields,
    kListPorts,
    kNoVerify,
    kRestore,
    kForce,
    kBatch,
    kListBackups,
    kDatabase,
    kFlushDatabase,
    kStation
};

constexpr std::array<util::OptionRow, 16> kOptions{{
    {'p', "port", 'p', "PORT", "port number 1..255, or COM1..COM255", true},
    // Two serial numbers on one line is a mistake, not a choice to make silently.
    {'s', "serial", 's', "TEXT", "serial number, stored byte for byte as given", true},
    {'v', "verbose", 'v', {}, "report each step, with elapsed time, on standard error"},
    {kTrace, "trace", '\0', {}, "show every text sent and every line received on standard error"},
    {kShowFields, "show-fields", '\0', {}, "print the unit's factory fields as read and as left by the run"},
    {kNoVerify, "no-verify", '\0', {}, "do not read the written cells back before the reset"},
    {kBatch, "batch", '\0', "FILE",
     "initialise several units at once, each on its own port: FILE\n"
     "holds one 'PORT SERIAL' pair a line ('#' comments, blank lines)",
     true},
    {kStation,
     "station",
     '\0',
     {},
     "serve the slots station.ini's [Slots] names until stopped: a unit\n"
     "is run when it is connected, with a serial number from [Serials]"},
    {kRestore, "restore", '\0', "BACKUP", "write a backup's cells back to the unit on --port", true},
    {kForce, "force", '\0', {}, "restore even to a unit whose serial number or model differs\nfrom the backup's"},
    {kListBackups, "list-backups", '\0', {}, "list the EE backups with the unit's identity and time, then exit"},
    {kListPorts, "list-ports", '\0', {}, "list the ports present and how they are numbered, then exit"},
    {kDatabase, "database", '\0', "DSN",
     "send the run's record to the ODBC data source DSN instead of the\none station.ini names; 'none' sends nothing",
     true},
    {kFlushDatabase, "flush-database", '\0', {}, "send the records waiting for the station database, then exit"},
    {'h', "help", 'h', {}, "show this help and exit"},
    {'V', "version", 'V', {}, "show the version and exit"},
}};

constexpr util::OptionHelpLayout kHelpLayout{.column = 22, .minGap = 2};

// Takes one option's value into `o`; the error text when it is refused.
std::optional<std::string> TakeOption(int c, const char* value, Options& o)
{
    switch (c) {
    case 'p':
        return cli::TakePortOption(value, o.port);
    case 's':
        o.serial = value;
        break;
    case 'v':
        o.verbose = true;
        break;
    case kTrace:
        o.trace = true;
        break;
    case kShowFields:
        o.showFields = true;
        break;
    case kNoVerify:
        o.noVerify = true;
        break;
    case kRestore:
        o.restoreFile = value;
        break;
    case kBatch:
        o.batchFile = value;
        break;
    case kForce:
        o.force = true;
        break;
    case kDatabase:
        if (value[0] == '\0') {
            return "--database needs an ODBC data-source name, or none";
        }
        o.database = value;
        break;
    default:
        break; // the actions, chosen once the whole line is read
    }
    return std::nullopt;
}

// Which action the options ask for, and whether they go together.
std::optional<std::string> ChooseAction(const util::OptionWalk& walk, Options& o)
{
    const bool havePort = walk.Seen('p');
    const bool haveSerial = walk.Seen('s');
    const bool haveRestore = walk.Seen(kRestore);
    const bool haveBatch = walk.Seen(kBatch);
    const bool listPorts = walk.Seen(kListPorts);
    const bool listBackups = walk.Seen(kListBackups);

    if (walk.Seen('h')) {
        o.action = Action::Help;
    } else if (walk.Seen('V')) {
        o.action = Action::Version;
    } else if (walk.Seen(kFlushDatabase)) {
        if (havePort || haveSerial || haveRestore || haveBatch || listPorts || listBackups || walk.Seen(kStation)) {
            return "--flush-database takes no other action (only --database)";
        }
        o.action = Action::FlushDatabase;
    } else if (listPorts || listBackups) {
        const std::string name = listPorts ? "--list-ports" : "--list-backups";
        if (havePort || haveSerial) {
            return name + " takes neither --port nor --serial";
        }
        if (o.database) {
            return name + " takes no --database";
        }
        if (haveRestore || haveBatch || walk.Seen(kStation) || (listPorts && listBackups)) {
            return name + " takes no other action";
        }
        o.action = listPorts ? Action::ListPorts : Action::ListBackups;
    } else if (o.force && !haveRestore) {
        return "--force only goes with --restore";
    } else if (walk.Seen(kStation)) {
        if (havePort || haveSerial || haveRestore || haveBatch || o.trace || o.showFields || o.verbose) {
            return "--station takes its ports and serial numbers from station.ini, and no --batch, --restore, "
                   "--verbose, --trace or --show-fields";
        }
        o.action = Action::Station;
    } else if (haveBatch) {
        if (havePort || haveSerial || haveRestore || o.trace || o.showFields) {
            return "--batch takes its ports and serial numbers from FILE, and no --restore, --trace or "
                   "--show-fields";
        }
        o.action = Action::Batch;
    } else if (haveRestore) {
        if (haveSerial || o.showFields) {
            return "--restore takes its serial number from the backup, and no --show-fields";
        }
        if (!havePort) {
            return "--port is required";
        }
        o.action = Action::Restore;
    } else if (!havePort) {
        return "--port is required";
    } else if (!haveSerial) {
        return "--serial is required (an empty serial number is given as --serial '')";
    }
    return std::nullopt;
}

} // namespace

ParseResult ParseCommandLine(int argc, char* argv[])
{
    ParseResult result;
    util::OptionWalk walk(kOptions);
    for (int c; (c = walk.Next(argc, argv)) != -1;) {
        if (c == ':' || c == '?') {
            result.error = cli::RefusedOptionText(argv, c, walk.LongOptions());
            return result;
        }
        if (c == 'p' || c == 's' || c == kDatabase) {
            if (auto swallowed = cli::SwallowedOptionText(argv, c)) {
                result.error = *swallowed;
                return result;
            }
        }
        if (auto error = walk.Repeated(c)) {
            result.error = *error;
            return result;
        }
        if (auto error = TakeOption(c, optarg, result.options)) {
            result.error = *error;
            return result;
        }
    }
    if (optind < argc) {
        result.error = std::string("unexpected argument '") + argv[optind] + "'";
        return result;
    }
    if (auto error = ChooseAction(walk, result.options)) {
        result.error = *error;
    }
    return result;
}

std::string UsageText()
{
    return "Usage: k410-init --port PORT --serial TEXT [--verbose] [--trace] [--show-fields] [--no-verify]\n"
           "                 [--database DSN|none]\n"
           "       k410-init --batch FILE [--no-verify] [--database DSN|none]\n"
           "       k410-init --station [--no-verify] [--database DSN|none]\n"
           "       k410-init --restore BACKUP --port PORT [--force] [--verbose] [--trace] [--no-verify]\n"
           "                 [--database DSN|none]\n"
           "       k410-init --flush-database [--database DSN]\n"
           "       k410-init --list-backups | --list-ports | --help | --version\n";
}

std::string HelpText()
{
    return UsageText() +
           "\n"
           "Puts the K410 on serial port PORT into its factory state and stores TEXT as its\n"
           "serial number (at most 16 bytes, no control characters; may be empty).\n"
           "\n"
           "Options:\n" +
           util::OptionHelpLines(kOptions, kHelpLayout) +
           "\n"
           "--verbose, --trace and --show-fields only report: the unit is sent exactly the\n"
           "same texts with or without them.\n"
           "\n"
           "The last line of standard output is the outcome message.\n"
           "\n"
           "Before the first cell is written, every run saves both EE banks as read, with the\n"
           "unit's identity, to a new file in $XDG_DATA_HOME/molvex-settings-update/backups\n"
           "(else ~/.local/share/...); if it cannot, nothing is written. A unit of the second\n"
           "brand, whose EE is never read, is written without a backup. A backup is plain\n"
           "text; 'k410-sim --ee BACKUP' serves it. A restore checks that the unit is the\n"
           "backup's (its serial number as backed up or as that run stored it, and its model),\n"
           "takes a backup itself, then uploads only the cells that differ.\n"
           "\n"
           "Every run appends one JSON line to $XDG_STATE_HOME/molvex-settings-update/\n"
           "station-log.jsonl (else ~/.local/state/...). A log that cannot be written is\n"
           "reported on standard error and does not change the outcome.\n"
           "\n"
           "When [StationDatabase] DataSource in $XDG_CONFIG_HOME/molvex-settings-update/\n"
           "station.ini (else ~/.config/...) or --database names an ODBC data source, every\n"
           "run's record also goes to its table (Table, default k410_runs; Station, default\n"
           "the host name). The record is kept before the operator message and sent after\n"
           "it, with those that wait, all within Timeout seconds (default 3); Ctrl+C ends the\n"
           "send at once and leaves the exit status the unit's. A record that cannot be sent\n"
           "waits in station-db-outbox.jsonl beside the station log, with the data source\n"
           "and table it was meant for, and goes there with the next run or\n"
           "--flush-database (with --database DSN: every waiting record to DSN); lines of\n"
           "it that are no record are moved once to station-db-outbox.damaged.jsonl. A\n"
           "database problem is reported on standard error and does not change the outcome.\n"
           "A closed standard output or error (a pipe nobody reads) never ends a run.\n"
           "\n"
           "A batch shows each unit's steps prefixed by its port, then a table of results.\n"
           "Duplicate ports or serial numbers in FILE are refused before any port is opened.\n"
           "\n"
           "A station serves the slots of [Slots] in station.ini, one key per slot (its\n"
           "name) whose value is a port (1=COM31) or, on Linux, a USB socket (2=usb:1-1.3).\n"
           "A free slot is only asked \"*IDN?\", at most every half second; a unit is run\n"
           "when its port appears or it starts to answer, and its result stays on the board\n"
           "until it is taken away. [Serials] Source=scan (lines on standard input),\n"
           "list (List=FILE, one a line) or counter (Pattern=SN-%06d, Start=100); what\n"
           "was handed out is kept in station-serials.jsonl beside the station log. Ctrl+C\n"
           "takes no new unit and lets the runs under way stop after their exchange.\n"
           "\n"
           "Exit status:\n"
           "  0  the unit was initialised or restored (with --batch and --station: every\n"
           "     unit was; with --flush-database: nothing waits any more)\n"
           "  1  the procedure stopped; the message says why (a failed read-back included;\n"
           "     with --batch: a unit did not succeed; with --flush-database: records wait)\n"
           "  2  bad usage, a serial number that cannot be stored, a batch file or backup\n"
           "     refused, a --database data source that ODBC does not know, --flush-database\n"
           "     with no station database named, a station.ini that cannot be read (nothing\n"
           "     was sent)\n"
           "  128+N  stopped by signal N (SIGINT, SIGTERM, SIGHUP) after the exchange under way;\n"
           "         a second signal ends the program at once\n"
           "\n"
           "Ports: " +
           DescribePortMap() + "\n";
}

std::string VersionText()
{
    return cli::VersionLine(kProgramName);
}

} // namespace molvex::init
