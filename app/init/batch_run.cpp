#include "app/init/batch_run.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "app/cli/elapsed_stamp.h"
#include "app/cli/exit_status.h"
#include "app/cli/interrupt_signals.h"
#include "app/cli/terminal_text.h"
#include "app/init/init_options.h"
#include "app/procedure/factory_procedure.h"
#include "app/procedure/run_setup.h"
#include "app/procedure/serial_number_problem.h"
#include "app/station/station_files.h"
#include "util/small_file.h"
#include "instrument/ee_backup_text.h"
#include "util/platform.h"
#include "serial/port_namespace.h"

namespace molvex::init {
namespace {

// One unit's operator: every line it prints carries the unit's port, and lines of
// units running at the same time never cut into each other.
class BatchSeam final : public OperatorSeam, public RecordSeam {
public:
    BatchSeam(int port, std::ostream& err, std::mutex& lock)
        : port_(PortName(port)),
          prefix_(port_ + ": "),
          err_(err),
          lock_(lock),
          startTick_(CurrentPlatform().TickCount())
    {
    }

    void ShowMessage(const std::string& text) override
    {
        message_ = text;
        Print(text);
    }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void Progress(std::string_view step) override
    {
        const std::uint32_t elapsed = TicksSince(startTick_, CurrentPlatform().TickCount());
        Print(cli::ElapsedStamp(elapsed) + ' ' + std::string(step));
    }
    void ShowMessageWithCause(const std::string& text, const std::string& cause) override
    {
        std::istringstream lines(cause);
        for (std::string line; std::getline(lines, line);) {
            Print(line); // each line with the program's name and the port
        }
        ShowMessage(text);
    }

    // Printed like a cause; the unit's message stays what the summary shows.
    void RecordStep(std::string_view step) override { Progress(step); }
    void ShowRecordNote(const std::string& note) override
    {
        std::istringstream lines(note);
        for (std::string line; std::getline(lines, line);) {
            Print(line);
        }
    }

    const std::string& Message() const { return message_; }

private:
    void Print(const std::string& text)
    {
        // A cause that names the port already ("COM7 answered *IDN? ...") reads as alone.
        const bool named = text.rfind(port_ + " ", 0) == 0;
        const std::lock_guard hold(lock_);
        err_ << cli::SystemTextForTerminalLines(kProgramName + (": " + (named ? std::string() : prefix_)), text)
             << std::flush;
    }

    std::string port_;
    std::string prefix_;
    std::ostream& err_;
    std::mutex& lock_;
    std::uint32_t startTick_;
    std::string message_;
};

struct UnitResult {
    InitOutcome outcome = InitOutcome::PortNotOpened;
    std::string message;
    std::string identifiedSerial; // quoted as the unit gave it; "-" when no unit was identified
};

// Text already as wide as the column is returned uncut.
std::string Pad(std::string text, std::size_t width)
{
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

} // namespace

BatchPlan ParseBatchText(std::string_view text)
{
    BatchPlan plan;
    std::set<int> ports;
    std::set<std::string> serials;
    std::istringstream in{std::string(text)};
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string where = "line " + std::to_string(number) + ": ";
        // A comment begins with a word that begins with '#' (at the line's start or after
        // blanks); a '#' inside a word is part of it, as in the serial number SN#0042.
        std::istringstream in_line(line);
        std::vector<std::string> words;
        for (std::string word; in_line >> word && word.front() != '#';) {
            words.push_back(word);
        }
        if (words.empty()) {
            continue; // blank or comment only
        }
        if (words.size() != 2) {
            plan.error = where + "expected 'PORT SERIAL'";
            return plan;
        }
        const std::string& port = words[0];
        const std::string& serial = words[1];
        const auto parsed = ParsePortName(port);
        if (!parsed) {
            plan.error = where + "bad port '" + port + "': give 1..255 or COM1..COM255";
            return plan;
        }
        if (!ports.insert(*parsed).second) {
            plan.error = where + PortName(*parsed) + " is given twice";
            return plan;
        }
        // Every serial number is checked now, so that a refused file opens no port at all;
        // two are the same when the unit would store the same bytes.
        const std::optional<std::string> stored = StoredSerialNumber(serial);
        if (std::string problem = stored ? std::string() : kMsgSerialInvalid;
            !problem.empty() || !SerialNumberAccepted(*stored, &problem)) {
            plan.error = where + "serial number " + ee::QuoteText(serial) + ": " + problem;
            return plan;
        }
        if (!serials.insert(*stored).second) {
            plan.error = where + "serial number " + ee::QuoteText(serial) + " is given twice";
            return plan;
        }
        plan.units.push_back({*parsed, serial});
    }
    if (plan.units.empty()) {
        plan.error = "no 'PORT SERIAL' line";
    }
    return plan;
}

int RunBatch(const std::string& file, bool verify, std::ostream& out, std::ostream& err,
             const StationDatabase* database)
{
    std::string why;
    const std::optional<std::string> text = util::ReadSmallFile(file, kMaxBatchFileBytes, &why);
    if (!text) {
        err << kProgramName << ": cannot read batch file: " << cli::ForTerminal(why) << '\n' << std::flush;
        return cli::kExitUsage;
    }
    const BatchPlan plan = ParseBatchText(*text);
    if (!plan.error.empty()) {
        err << kProgramName << ": " << cli::ForTerminal(file) << ": " << cli::ForTerminal(plan.error) << '\n'
            << std::flush;
        return cli::kExitUsage;
    }

    // Each unit has its own link, operator and procedure; only the output lock and the
    // request to stop (a signal stops every unit between exchanges) are shared.
    std::mutex lock;
    CancelToken cancel;
    const cli::ScopedInterruptSignals signals(cancel);
    std::vector<UnitResult> results(plan.units.size());
    {
        std::vector<std::jthread> threads;
        threads.reserve(plan.units.size());
        for (std::size_t i = 0; i < plan.units.size(); ++i) {
            threads.emplace_back([&, i] {
                CTecInstrument link;
                const BatchUnit& unit = plan.units[i];
                BatchSeam seam(unit.port, err, lock);
                std::optional<IdentifiedUnit> identified;
                const RunSetup setup{.link = link,
                                     .cancel = &cancel,
                                     .op = seam,
                                     .records = seam,
                                     .program = kProgramName,
                                     .verify = verify,
                                     .database = database};
                results[i].outcome = RunProcedure(setup, [&](FactoryProcedure& procedure) {
                    const InitOutcome outcome = procedure.Run(unit.port, unit.serial);
                    identified = procedure.Record().identified;
                    return outcome;
                });
                results[i].message = seam.Message();
                results[i].identifiedSerial = identified ? ee::QuoteText(identified->serialNumber) : "-";
            });
        }
    }

    std::size_t serialWidth = 6;
    std::size_t unitWidth = 7;
    for (std::size_t i = 0; i < plan.units.size(); ++i) {
        serialWidth = std::max(serialWidth, ee::QuoteText(plan.units[i].serial).size());
        unitWidth = std::max(unitWidth, results[i].identifiedSerial.size());
    }
    // SERIAL is what was asked for; UNIT SN what the unit said it was when identified.
    out << Pad("PORT", 7) << Pad("SERIAL", serialWidth + 2) << Pad("UNIT SN", unitWidth + 2) << Pad("RESULT", 13)
        << "MESSAGE\n";
    std::size_t initialised = 0;
    for (std::size_t i = 0; i < plan.units.size(); ++i) {
        const bool ok = results[i].outcome == InitOutcome::Success;
        initialised += ok ? 1 : 0;
        out << Pad(PortName(plan.units[i].port), 7) << Pad(ee::QuoteText(plan.units[i].serial), serialWidth + 2)
            << Pad(results[i].identifiedSerial, unitWidth + 2) << Pad(ok ? "initialised" : "stopped", 13)
            << results[i].message << '\n';
    }
    out << initialised << " of " << plan.units.size() << " units initialised.\n" << std::flush;
    if (signals.Received() != 0) {
        return cli::ExitStatusForSignal(signals.Received());
    }
    return initialised == plan.units.size() ? cli::kExitSuccess : cli::kExitStopped;
}

} // namespace molvex::init
