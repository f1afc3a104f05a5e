#include "app/init/init_options.h"

#include <getopt.h>

#include <array>

#include "app/console/option_words.h"
#include "serial/port_namespace.h"

namespace molvex::init {
namespace {

enum LongOnly : int { kTrace = 256, kShowFields, kListPorts, kNoVerify, kRestore, kForce, kBatch, kListBackups,
                       kDatabase, kFlushDatabase };

constexpr std::array<option, 16> kLongOptions{{
    {"port", required_argument, nullptr, 'p'},
    {"serial", required_argument, nullptr, 's'},
    {"verbose", no_argument, nullptr, 'v'},
    {"trace", no_argument, nullptr, kTrace},
    {"show-fields", no_argument, nullptr, kShowFields},
    {"no-verify", no_argument, nullptr, kNoVerify},
    {"list-ports", no_argument, nullptr, kListPorts},
    {"restore", required_argument, nullptr, kRestore},
    {"force", no_argument, nullptr, kForce},
    {"batch", required_argument, nullptr, kBatch},
    {"list-backups", no_argument, nullptr, kListBackups},
    {"database", required_argument, nullptr, kDatabase},
    {"flush-database", no_argument, nullptr, kFlushDatabase},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
}};

// Leading ':' makes a missing argument distinguishable from an unknown option.
constexpr const char* kShortOptions = ":p:s:vhV";

} // namespace

ParseResult ParseCommandLine(int argc, char* argv[])
{
    ParseResult result;
    Options& o = result.options;
    bool havePort = false;
    bool haveSerial = false;
    bool help = false;
    bool version = false;
    bool listPorts = false;
    bool listBackups = false;
    bool haveRestore = false;
    bool haveBatch = false;
    bool flushDatabase = false;

    // 0 rather than 1 makes glibc start afresh, so the parser can run more than once.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int c = getopt_long(argc, argv, kShortOptions, kLongOptions.data(), nullptr);
        if (c == -1) {
            break;
        }
        if (c == 'p' || c == 's' || c == kDatabase) {
            if (auto swallowed = console::SwallowedOptionText(argv, c)) {
                result.error = *swallowed;
                return result;
            }
        }
        switch (c) {
        case 'p': {
            if (havePort) {
                result.error = "--port given more than once";
                return result;
            }
            const auto port = ParsePortName(optarg);
            if (!port) {
                result.error = std::string("bad port '") + optarg + "': give 1..255 or COM1..COM255";
                return result;
            }
            o.port = *port;
            havePort = true;
            break;
        }
        case 's':
            // Two serial numbers on one line is a mistake, not a choice to make silently.
            if (haveSerial) {
                result.error = "--serial given more than once";
                return result;
            }
            o.serial = optarg;
            haveSerial = true;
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
        case kListPorts:
            listPorts = true;
            break;
        case kListBackups:
            listBackups = true;
            break;
        case kRestore:
        case kBatch:
            if ((c == kRestore && haveRestore) || (c == kBatch && haveBatch)) {
                result.error = std::string(c == kRestore ? "--restore" : "--batch") + " given more than once";
                return result;
            }
            (c == kRestore ? o.restoreFile : o.batchFile) = optarg;
            (c == kRestore ? haveRestore : haveBatch) = true;
            break;
        case kForce:
            o.force = true;
            break;
        case kDatabase:
            if (o.database) {
                result.error = "--database given more than once";
                return result;
            }
            if (optarg[0] == '\0') {
                result.error = "--database needs an ODBC data-source name, or none";
                return result;
            }
            o.database = optarg;
            break;
        case kFlushDatabase:
            flushDatabase = true;
            break;
        case 'h':
            help = true;
            break;
        case 'V':
            version = true;
            break;
        default:
            result.error = console::RefusedOptionText(argv, c, kLongOptions);
            return result;
        }
    }
    if (optind < argc) {
        result.error = std::string("unexpected argument '") + argv[optind] + "'";
        return result;
    }

    if (help) {
        o.action = Action::Help;
    } else if (version) {
        o.action = Action::Version;
    } else if (flushDatabase) {
        if (havePort || haveSerial || haveRestore || haveBatch || listPorts || listBackups) {
            result.error = "--flush-database takes no other action (only --database)";
            return result;
        }
        o.action = Action::FlushDatabase;
    } else if (listPorts || listBackups) {
        const std::string name = listPorts ? "--list-ports" : "--list-backups";
        if (havePort || haveSerial) {
            result.error = name + " takes neither --port nor --serial";
            return result;
        }
        if (o.database) {
            result.error = name + " takes no --database";
            return result;
        }
        if (haveRestore || haveBatch || (listPorts && listBackups)) {
            result.error = name + " takes no other action";
            return result;
        }
        o.action = listPorts ? Action::ListPorts : Action::ListBackups;
    } else if (o.force && !haveRestore) {
        result.error = "--force only goes with --restore";
    } else if (haveBatch) {
        if (havePort || haveSerial || haveRestore || o.trace || o.showFields) {
            result.error = "--batch takes its ports and serial numbers from FILE, and no --restore, --trace or "
                           "--show-fields";
            return result;
        }
        o.action = Action::Batch;
    } else if (haveRestore) {
        if (haveSerial || o.showFields) {
            result.error = "--restore takes its serial number from the backup, and no --show-fields";
        } else if (!havePort) {
            result.error = "--port is required";
        } else {
            o.action = Action::Restore;
        }
    } else if (!havePort) {
        result.error = "--port is required";
    } else if (!haveSerial) {
        result.error = "--serial is required (an empty serial number is given as --serial '')";
    }
    return result;
}

std::string UsageText()
{
    return "Usage: k410-init --port PORT --serial TEXT [--verbose] [--trace] [--show-fields] [--no-verify]\n"
           "                 [--database DSN|none]\n"
           "       k410-init --batch FILE [--no-verify] [--database DSN|none]\n"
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
           "Options:\n"
           "  -p, --port PORT     port number 1..255, or COM1..COM255\n"
           "  -s, --serial TEXT   serial number, stored byte for byte as given\n"
           "  -v, --verbose       report each step, with elapsed time, on standard error\n"
           "      --trace         show every text sent and every line received on standard error\n"
           "      --show-fields   print the unit's factory fields as read and as left by the run\n"
           "      --no-verify     do not read the written cells back before the reset\n"
           "      --batch FILE    initialise several units at once, each on its own port: FILE\n"
           "                      holds one 'PORT SERIAL' pair a line ('#' comments, blank lines)\n"
           "      --restore BACKUP  write a backup's cells back to the unit on --port\n"
           "      --force         restore even to a unit whose serial number or model differs\n"
           "                      from the backup's\n"
           "      --list-backups  list the EE backups with the unit's identity and time, then exit\n"
           "      --list-ports    list the ports present and how they are numbered, then exit\n"
           "      --database DSN  send the run's record to the ODBC data source DSN instead of the\n"
           "                      one station.ini names; 'none' sends nothing\n"
           "      --flush-database  send the records waiting for the station database, then exit\n"
           "  -h, --help          show this help and exit\n"
           "  -V, --version       show the version and exit\n"
           "\n"
           "--verbose, --trace and --show-fields only report: the unit is sent exactly the\n"
           "same texts with or without them.\n"
           "\n"
           "The last line of standard output is the outcome message.\n"
           "\n"
           "Before the first cell is written, every run saves both EE banks as read, with the\n"
           "unit's identity, to a new file in $XDG_DATA_HOME/molvex-settings-update/backups\n"
           "(else ~/.local/share/...); if it cannot, nothing is written. A backup is plain\n"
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
           "the host name). The record is sent after the operator message, within Timeout\n"
           "seconds (default 3); Ctrl+C ends the send at once and leaves the exit status the\n"
           "unit's. A record that cannot be sent waits in station-db-outbox.jsonl beside the\n"
           "station log, with the data source and table it was meant for, and goes there\n"
           "with the next run or --flush-database; lines of it that are no record are moved\n"
           "once to station-db-outbox.damaged.jsonl. A database problem is reported on\n"
           "standard error and does not change the outcome.\n"
           "\n"
           "A batch shows each unit's steps prefixed by its port, then a table of results.\n"
           "Duplicate ports or serial numbers in FILE are refused before any port is opened.\n"
           "\n"
           "Exit status:\n"
           "  0  the unit was initialised or restored (with --batch: every unit was;\n"
           "     with --flush-database: nothing waits any more)\n"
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
    return console::VersionLine(kProgramName);
}

} // namespace molvex::init
