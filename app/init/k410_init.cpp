#include "app/init/k410_init.h"

#include <cassert>
#include <filesystem>
#include <iostream>

#include "app/cli/exit_status.h"
#include "app/cli/interrupt_signals.h"
#include "app/cli/option_words.h"
#include "app/cli/terminal_text.h"
#include "app/cli/trace_printer.h"
#include "app/init/batch_run.h"
#include "app/init/console_seam.h"
#include "app/init/field_report.h"
#include "app/init/init_options.h"
#include "app/init/station_console.h"
#include "app/fixture/station_board.h"
#include "app/procedure/run_setup.h"
#include "app/station/station_files.h"
#include "util/ascii_case.h"
#include "serial/port_description.h"
#include "serial/port_namespace.h"
#include "util/path_text.h"

namespace molvex::init {
namespace {

void ListPortsTo(std::ostream& out, std::ostream& err)
{
    for (const std::string& warning : PortWarnings()) {
        err << kProgramName << ": warning: " << cli::SystemTextForTerminal(warning) << '\n';
    }
    err << std::flush;
    out << DescribePortMap() << '\n';
    // Paths and names the system gave: shown as the system writes them.
    for (const PortEntry& entry : ListPorts()) {
        out << PortName(entry.number) << "  " << cli::SystemTextForTerminal(DeviceBehind(entry.devicePath));
        if (!entry.label.empty()) {
            out << "  " << cli::SystemTextForTerminal(entry.label);
        }
        out << '\n';
    }
}

// Where the port number leads, for --verbose: a wrong $MOLVEX_PORTS or a missing
// adapter is the usual reason a port will not open. Nothing for a port with no device:
// the connect's cause says so, once.
void PrintWherePortLeads(int port, std::ostream& err)
{
    const std::string device = ResolvePort(port);
    if (!device.empty()) {
        err << kProgramName << ": " << PortName(port) << " is " << cli::SystemTextForTerminal(DeviceBehind(device))
            << '\n';
        if (const std::string note = PortLatencyNote(port); !note.empty()) {
            err << kProgramName << ": warning: " << cli::SystemTextForTerminal(note) << '\n';
        }
    }
}

void ListBackupsTo(std::ostream& out)
{
    const std::vector<BackupListing> listing = ListBackups();
    if (listing.empty()) {
        out << "No EE backups in " << cli::SystemTextForTerminal(BackupFolder()) << ".\n";
        return;
    }
    out << "EE backups in " << cli::SystemTextForTerminal(BackupFolder()) << ", oldest first:\n";
    // Each backup's whole path, ready for --restore: the folder as the system gave it, the
    // file's name (which may have been crafted, like everything in a backup) escaped.
    for (const BackupListing& entry : listing) {
        const std::string file = util::TextOfPath(util::PathFromText(entry.path).filename());
        const std::string folder = entry.path.substr(0, entry.path.size() - file.size());
        const std::string name = cli::SystemTextForTerminal(folder) + cli::ForTerminal(file);
        if (!entry.backup) {
            // The problem names the file already when it opens with its path.
            const std::string own = entry.path + " is ";
            out << name << "\n    "
                << (entry.problem.rfind(own, 0) == 0 ? cli::ForTerminal(entry.problem.substr(own.size()))
                                                     : "not a whole backup: " + cli::ForTerminal(entry.problem))
                << '\n';
            continue;
        }
        const ee::Backup& b = *entry.backup;
        const std::string unchecked = ee::UncheckedWarning(b);
        out << name << "\n    " << cli::ForTerminal(b.time) << "  " << cli::ForTerminal(b.port) << "  serial number "
            << ee::QuoteText(b.serialNumber) << "  model " << ee::QuoteText(b.model) << "  calibrated "
            << ee::QuoteText(b.calDate) << "  firmware " << ee::QuoteText(b.firmware) << "  ("
            << "taken by " << cli::ForTerminal(b.program) << " before a run to store " << ee::QuoteText(b.serialAsked)
            << ")\n";
        if (!unchecked.empty()) {
            out << "    warning: " << cli::ForTerminal(unchecked) << '\n';
        }
    }
}

// One unit on one port, for a factory run or a restore.
int RunOneUnit(const Options& options, const RunStep& run, const StationDatabase* database, std::ostream& out,
               std::ostream& err)
{
    if (options.verbose) {
        PrintWherePortLeads(options.port, err);
    }
    cli::TracePrinter tracePrinter(CurrentPlatform(), err);
    const ScopedPlatform scope(tracePrinter);

    CancelToken cancel;
    const cli::ScopedInterruptSignals signals(cancel);
    CTecInstrument link;
    link.m_trace = options.trace;
    ConsoleSeam seam(options.verbose ? &err : nullptr);
    BankContents asRead;
    if (options.showFields) {
        seam.OnBanksRead([&asRead](const CTecInstrument& read) { asRead = ShadowContents(read); });
    }

    const RunSetup setup{.link = link,
                         .cancel = &cancel,
                         .op = seam,
                         .records = seam,
                         .program = kProgramName,
                         .verify = !options.noVerify,
                         .database = database};
    // What became of the unit, printed once: as soon as only the record is left to send,
    // so that a slow database never holds the operator message back.
    bool reported = false;
    const auto report = [&] {
        if (reported) {
            return;
        }
        reported = true;
        if (options.showFields) {
            const BankContents now = ShadowContents(link);
            if (asRead.Empty() && now.Empty()) {
                out << "Factory fields: nothing was read from or written to the unit.\n";
            } else {
                out << FormatFieldTable(asRead, now);
            }
        }
        // Why, on standard error, before the operator message ends standard output.
        // A cause names devices and folders as the system gave them and quotes, escaped, what
        // the unit or a file said: shown as it stands, with only control bytes escaped.
        for (const std::string& cause : seam.Causes()) {
            err << cli::SystemTextForTerminalLines(std::string(kProgramName) + ": ", cause);
        }
        err << std::flush;
        for (const std::string& message : seam.Messages()) {
            out << message << '\n';
        }
        out << std::flush;
    };
    seam.OnSendingRecord(report);
    const InitOutcome outcome = RunProcedure(setup, run);
    assert(seam.CursorBalanced());
    report();
    for (const std::string& note : seam.RecordNotes()) {
        err << cli::SystemTextForTerminalLines(std::string(kProgramName) + ": ", note);
    }
    err << std::flush;
    if (outcome == InitOutcome::Interrupted && signals.Received() != 0) {
        return cli::ExitStatusForSignal(signals.Received());
    }
    return ExitStatusFor(outcome);
}

int RunRestore(const Options& options, const StationDatabase* database, std::ostream& out, std::ostream& err)
{
    std::string error;
    // Refused before the port is opened: nothing about the unit can make a bad file good.
    const std::optional<ee::Backup> backup = LoadBackup(options.restoreFile, &error);
    if (!backup) {
        // The path as given and what the file holds, quoted.
        err << kProgramName << ": " << cli::SystemTextForTerminal(error) << '\n' << std::flush;
        return cli::kExitUsage;
    }
    // --force is about the unit, never about the file: a bad checksum was refused above.
    if (const std::string unchecked = ee::UncheckedWarning(*backup); !unchecked.empty()) {
        err << kProgramName << ": warning: " << cli::SystemTextForTerminal(options.restoreFile) << ": "
            << cli::ForTerminal(unchecked) << '\n'
            << std::flush;
    }
    return RunOneUnit(
        options, [&](FactoryProcedure& procedure) { return procedure.Restore(options.port, *backup, options.force); },
        database, out, err);
}

// Sends what waits for the station database: a count on standard output, the reason
// some still wait on standard error.
// With `here` (--database named), every record goes to this database, whatever it was
// kept for: a record kept for a data source or table the station no longer names is
// never stranded.
int FlushDatabase(const StationDatabase& database, bool here, std::ostream& out, std::ostream& err)
{
    if (here) {
        err << kProgramName << ": every waiting record goes to data source "
            << cli::SystemTextForTerminal(database.Settings().dataSource) << ", table "
            << cli::SystemTextForTerminal(database.Settings().table) << ", whatever it was kept for\n"
            << std::flush;
    }
    CancelToken cancel;
    const cli::ScopedInterruptSignals signals(cancel);
    const FlushResult result = database.Flush(&cancel, here);
    if (const std::string note = FlushNote(result, database.OutboxPath()); !note.empty()) {
        err << cli::SystemTextForTerminalLines(std::string(kProgramName) + ": ", note) << std::flush;
    }
    out << result.sent << (result.sent == 1 ? " record" : " records") << " sent, " << result.waiting << " waiting in "
        << database.OutboxPath() << ".\n"
        << std::flush;
    if (result.stopped && signals.Received() != 0) {
        return cli::ExitStatusForSignal(signals.Received());
    }
    return result.waiting == 0 && result.problem.empty() ? cli::kExitSuccess : cli::kExitStopped;
}

} // namespace

int ExitStatusFor(InitOutcome outcome)
{
    switch (outcome) {
    case InitOutcome::Success:
        return cli::kExitSuccess;
    case InitOutcome::SerialRefused:
        return cli::kExitUsage;
    case InitOutcome::NoPortSelected:
    case InitOutcome::PortNotOpened:
    case InitOutcome::UnsupportedFirmware:
    case InitOutcome::EquipmentNotReady:
    case InitOutcome::DownloadFailed:
    case InitOutcome::UploadFailed:
    case InitOutcome::VerifyFailed:
    case InitOutcome::BackupFailed:
    case InitOutcome::OtherUnit:
    case InitOutcome::UnitUnreadable:
    case InitOutcome::DeviceLost:
    case InitOutcome::Interrupted: // by a signal: 128 + its number instead
        return cli::kExitStopped;
    }
    return cli::kExitStopped;
}

int RunInit(int argc, char* argv[], std::ostream& out, std::ostream& err)
{
    const ParseResult parsed = ParseCommandLine(argc, argv);
    if (!parsed.error.empty()) {
        return cli::ReportUsageError(err, kProgramName, parsed.error, UsageText());
    }
    switch (parsed.options.action) {
    case Action::Help:
        out << HelpText() << std::flush;
        return cli::kExitSuccess;
    case Action::Version:
        out << VersionText() << std::flush;
        return cli::kExitSuccess;
    case Action::ListPorts:
        ListPortsTo(out, err);
        out << std::flush;
        return cli::kExitSuccess;
    case Action::ListBackups:
        ListBackupsTo(out);
        out << std::flush;
        return cli::kExitSuccess;
    case Action::Batch:
    case Action::Station:
    case Action::Restore:
    case Action::Init:
    case Action::FlushDatabase:
        break;
    }

    // A data source named on the command line must exist; one station.ini names is
    // looked for at each run, and a run whose record cannot go keeps it for later.
    // A station.ini that cannot be read, or a value of it that cannot be used as it
    // stands, would quietly send the record nowhere: refused before the unit is touched.
    const bool databaseOff =
        parsed.options.database && util::EqualsIgnoringAsciiCase(*parsed.options.database, kDatabaseOff);
    std::optional<StationDatabaseSettings> settings;
    if (std::string why; (!databaseOff && !StationSettingsReadable(&why)) ||
                         !ReadStationDatabaseSettings(parsed.options.database, settings, &why)) {
        err << kProgramName << ": " << why << '\n' << std::flush;
        return cli::kExitUsage;
    }
    std::optional<StationDatabase> database;
    if (settings) {
        if (parsed.options.database) {
            if (std::string why; !DataSourceKnown(*parsed.options.database, &why)) {
                err << kProgramName << ": " << why << '\n' << std::flush;
                return cli::kExitUsage;
            }
        }
        database.emplace(std::move(*settings));
    }
    const StationDatabase* db = database ? &*database : nullptr;
    switch (parsed.options.action) {
    case Action::FlushDatabase:
        if (db == nullptr) {
            err << kProgramName << ": no station database: neither --database nor [" << kDatabaseSection
                << "] DataSource in " << StationSettingsPath() << " names one\n"
                << std::flush;
            return cli::kExitUsage;
        }
        return FlushDatabase(*db, parsed.options.database.has_value(), out, err);
    case Action::Batch:
        return RunBatch(parsed.options.batchFile, !parsed.options.noVerify, out, err, db);
    case Action::Station:
        return RunStationConsole(!parsed.options.noVerify, db, std::cin, out, err,
                                 &out == &std::cout && fixture::StandardOutputIsTerminal());
    case Action::Restore:
        return RunRestore(parsed.options, db, out, err);
    default:
        break;
    }
    return RunOneUnit(
        parsed.options,
        [&](FactoryProcedure& procedure) { return procedure.Run(parsed.options.port, parsed.options.serial); }, db, out,
        err);
}

} // namespace molvex::init
