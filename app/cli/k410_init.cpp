/*
 * Turns a command line into one action and an exit status. RunCli parses the arguments, answers
 * help, version and listing requests directly, hands a batch file on, and sends a factory run or a
 * restore through RunOneUnit. That function builds the link, the operator seam and the signal
 * handling around a procedure passed in as a callable, so both kinds of run share one set-up and
 * one way of reporting. Results go to the output stream, warnings and causes to the error stream.
 */
#include "app/cli/k410_init.h"

#include <cassert>
#include <filesystem>
#include <functional>

#include "app/cli/batch_run.h"
#include "app/cli/cli_options.h"
#include "app/cli/trace_printer.h"
#include "app/cli/console_seam.h"
#include "app/cli/factory_fields.h"
#include "app/cli/interrupt_signals.h"
#include "app/cli/option_words.h"
#include "app/procedure/station_files.h"
#include "serial/port_namespace.h"

namespace molvex::cli {
namespace {

// A $MOLVEX_PORTS entry is a link; the device behind it is what the engineer looks for.
std::string DeviceBehind(const std::string& path)
{
    std::error_code ec;
    // The error-code overload does not throw for a path that cannot be resolved, such as a link
    // whose target is gone; the path is then shown as given.
    const std::filesystem::path device = std::filesystem::canonical(path, ec);
    return ec ? path : device.string();
}

void ListPortsTo(std::ostream& out, std::ostream& err)
{
    for (const std::string& warning : PortWarnings()) {
        err << kProgramName << ": warning: " << warning << '\n';
    }
    // Flushed before the list is written, so that the warnings come first when both streams share
    // a terminal.
    err << std::flush;
    out << DescribePortMap() << '\n';
    for (const PortEntry& entry : ListPorts()) {
        out << PortName(entry.number) << "  " << DeviceBehind(entry.devicePath);
        if (!entry.label.empty()) {
            out << "  " << entry.label;
        }
        out << '\n';
    }
}

// Where the port number leads, for --verbose: a wrong $MOLVEX_PORTS or a missing
// adapter is the usual reason a port will not open.
void DescribePort(int port, std::ostream& err)
{
    const std::string device = ResolvePort(port);
    err << kProgramName << ": " << PortName(port);
    // An empty path is reported with the nominal one, which tells the reader where a device was
    // expected.
    if (device.empty()) {
        err << ": no device at " << NominalPortPath(port) << '\n';
    } else {
        err << " is " << DeviceBehind(device) << '\n';
    }
}

void ListBackupsTo(std::ostream& out)
{
    const std::vector<BackupListing> listing = ListBackups();
    if (listing.empty()) {
        out << "No EE backups in " << BackupFolder() << ".\n";
        return;
    }
    out << "EE backups in " << BackupFolder() << ", oldest first:\n";
    for (const BackupListing& entry : listing) {
        const std::string name = std::filesystem::path(entry.path).filename().string();
        // A file that did not load stays in the list with its problem; skipping the rest here also
        // keeps the dereference below valid.
        if (!entry.backup) {
            out << name << "\n    not a whole backup: " << entry.problem << '\n';
            continue;
        }
        const ee::Backup& b = *entry.backup;
        const std::string unchecked = ee::UncheckedWarning(b);
        out << name << "\n    " << b.time << "  " << b.port << "  serial number " << ee::QuoteText(b.serialNumber)
            << "  model " << ee::QuoteText(b.model) << "  calibrated " << ee::QuoteText(b.calDate) << "  firmware "
            << ee::QuoteText(b.firmware) << "  (" << b.program << ", asked for " << ee::QuoteText(b.serialAsked)
            << ")\n";
        if (!unchecked.empty()) {
            out << "    warning: " << unchecked << '\n';
        }
    }
}

// One unit on one port, for a factory run or a restore.
int RunOneUnit(const Options& options, const std::function<InitOutcome(FactoryProcedure&)>& run,
               std::ostream& out, std::ostream& err)
{
    if (options.verbose) {
        DescribePort(options.port, err);
    }
    // The current platform is fetched before the scope below is entered, so the printer wraps the
    // one in force until now and not itself.
    TracePrinter tracePrinter(CurrentPlatform(), err);
    const ScopedPlatform scope(tracePrinter);

    // Declared before the signal scope and the link, which both keep its address: locals are
    // destroyed in reverse order, so the token outlives them.
    CancelToken cancel;
    const ScopedInterruptSignals signals(cancel);
    CTecInstrument link;
    link.SetCancelToken(&cancel);
    link.m_trace = options.trace;
    // A null stream, passed when --verbose is absent, takes the place of the error stream.
    ConsoleSeam seam(options.port, options.serial, options.verbose ? &err : nullptr);
    BankContents asRead;
    if (options.showFields) {
        // The copy is taken at this moment because the same link is looked at again after the run,
        // and the table needs both states. The reference capture holds since asRead lives until
        // this function returns.
        seam.OnBanksRead([&asRead](const CTecInstrument& read) { asRead = ShadowContents(read); });
    }

    FactoryProcedure procedure(link, seam, kProgramName);
    procedure.SetVerify(!options.noVerify);
    const InitOutcome outcome = run(procedure);
    assert(seam.CursorBalanced());

    if (options.showFields) {
        const BankContents now = ShadowContents(link);
        // Both copies are empty when the run ended before any bank was read or written, so there
        // is no table to print.
        if (asRead.Empty() && now.Empty()) {
            out << "Factory fields: nothing was read from or written to the unit.\n";
        } else {
            out << FormatFieldTable(asRead, now);
        }
    }
    // Why, on standard error, before the operator message ends standard output.
    for (const std::string& cause : seam.Causes()) {
        err << kProgramName << ": " << cause << '\n';
    }
    err << std::flush;
    for (const std::string& message : seam.Messages()) {
        out << message << '\n';
    }
    out << std::flush;
    // A signal decides the status only if the procedure really stopped for it: SIGINT, number 2,
    // gives 130. A run that completed despite a late signal keeps the status of its own outcome.
    if (outcome == InitOutcome::Interrupted && signals.Received() != 0) {
        return 128 + signals.Received();
    }
    return ExitStatusFor(outcome);
}

int RunRestore(const Options& options, std::ostream& out, std::ostream& err)
{
    std::string error;
    // Refused before the port is opened: nothing about the unit can make a bad file good.
    const std::optional<ee::Backup> backup = LoadBackup(options.restoreFile, &error);
    if (!backup) {
        err << kProgramName << ": " << error << '\n' << std::flush;
        return kExitUsage;
    }
    // --force is about the unit, never about the file: a bad checksum was refused above.
    if (const std::string unchecked = ee::UncheckedWarning(*backup); !unchecked.empty()) {
        err << kProgramName << ": warning: " << options.restoreFile << ": " << unchecked << '\n' << std::flush;
    }
    // The lambda borrows the backup and the options by reference, which is sound because
    // RunOneUnit calls it before returning.
    return RunOneUnit(
        options, [&](FactoryProcedure& procedure) { return procedure.Restore(*backup, options.force); }, out, err);
}

} // namespace

int ExitStatusFor(InitOutcome outcome)
{
    // There is no default case, so a compiler that checks enum switches can point out a newly
    // added outcome. The return after the switch covers a value outside the enumerators.
    switch (outcome) {
    case InitOutcome::Success:
        return kExitInitialised;
    case InitOutcome::SerialRefused:
        return kExitUsage;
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
    case InitOutcome::Interrupted:  // by a signal: 128 + its number instead
        return kExitStopped;
    }
    return kExitStopped;
}

int RunCli(int argc, char* argv[], std::ostream& out, std::ostream& err)
{
    const ParseResult parsed = ParseCommandLine(argc, argv);
    // A parse error ends the program before the action is looked at, so options from a refused
    // command line have no effect.
    if (!parsed.error.empty()) {
        return ReportUsageError(err, kProgramName, parsed.error, UsageText());
    }
    switch (parsed.options.action) {
    case Action::Help:
        out << HelpText() << std::flush;
        return kExitInitialised;
    case Action::Version:
        out << VersionText() << std::flush;
        return kExitInitialised;
    case Action::ListPorts:
        ListPortsTo(out, err);
        out << std::flush;
        return kExitInitialised;
    case Action::ListBackups:
        ListBackupsTo(out);
        out << std::flush;
        return kExitInitialised;
    case Action::Batch:
        // The option is stated negatively and the parameter positively, hence the negation, as
        // with SetVerify in RunOneUnit.
        return RunBatch(parsed.options.batchFile, !parsed.options.noVerify, out, err);
    case Action::Restore:
        return RunRestore(parsed.options, out, err);
    // Leaves the switch for the factory run below.
    case Action::Init:
        break;
    }
    return RunOneUnit(
        parsed.options, [](FactoryProcedure& procedure) { return procedure.Run(); }, out, err);
}

} // namespace molvex::cli
