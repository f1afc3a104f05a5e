#include "app/monitor/k410_monitor.h"

#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/cli/exit_status.h"
#include "app/cli/option_words.h"
#include "app/cli/terminal_text.h"
#include "app/cli/trace_printer.h"
#include "app/monitor_shared/lost_unit.h"
#include "app/monitor_shared/monitor_csv.h"
#include "app/monitor/monitor_options.h"
#include "instrument/rate_fallback.h"
#include "instrument/tec_instrument.h"
#include "serial/port_namespace.h"

namespace molvex::monitor {
namespace {

constexpr std::uint32_t kModeTimeoutMs = 1500;
constexpr std::uint32_t kStopTimeoutMs = 5000;
// The loop looks at the worker's cycles through the platform's sleep rather than waiting
// on a condition, so that a virtual clock runs it in the tests as it runs the worker.
constexpr std::uint32_t kLookMs = 10;
constexpr int kStatisticsDecimals = 4;
// Periods in a row without any reading before the silence is reported.
constexpr std::uint32_t kSilentPeriodsReported = 3;
// How a reading the unit did not give shows on screen (in CSV the field stays empty).
constexpr const char* kMissingMark = "-";

const char* ModeName(std::int32_t value)
{
    const ModeInfo* mode = FindMode(value);
    return mode != nullptr ? mode->name : "none";
}

std::string Padded(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

class Monitor {
public:
    Monitor(const MonitorOptions& options, std::ostream& out, std::ostream& err, const CancelToken& stop,
            const std::function<int()>& stopSignal)
        : options_(options), out_(out), err_(err), stop_(stop), stopSignal_(stopSignal)
    {
        for (Printed& printed : printed_) {
            printed.window.SetCapacity(options_.window);
        }
    }

    int Run();

private:
    int Fail(const std::string& message);
    // A stop before the polling began: the unit is released, and the status is the signal's.
    int StoppedWhile(const std::string& during);
    void PrintHeader();
    // Prints the cycle's line and counts it for the summary.
    void PrintCycle(const CTecInstrument::CycleReadings& cycle);
    // Tells standard error when the unit falls silent for several periods, and when it answers again.
    void WatchSilence(const CTecInstrument::CycleReadings& cycle);
    void PrintSummary();

    const MonitorOptions& options_;
    std::ostream& out_;
    std::ostream& err_;
    const CancelToken& stop_;
    const std::function<int()>& stopSignal_;
    CTecInstrument link_;
    // The summary is of the lines printed: the worker may have polled once more by the
    // time it stops.
    struct Printed {
        CSampleWindow window{1};
        long long missing = 0;
    };
    std::array<Printed, kReadings.size()> printed_;
    std::uint32_t startTick_ = 0;
    bool silenceReported_ = false;
};

int Monitor::Fail(const std::string& message)
{
    link_.Disconnect();
    err_ << kMonitorName << ": " << message << '\n' << std::flush;
    return cli::kExitStopped;
}

int Monitor::StoppedWhile(const std::string& during)
{
    link_.Disconnect();
    err_ << kMonitorName << ": interrupted while " << during << "; no reading was taken\n" << std::flush;
    const int signal = stopSignal_ ? stopSignal_() : 0;
    return signal > 0 ? cli::ExitStatusForSignal(signal) : cli::kExitStopped;
}

void Monitor::PrintHeader()
{
    if (options_.csv) {
        out_ << MonitorCsvHeader(options_.readings);
    } else {
        out_ << Padded("time_s", 10);
        for (const Reading r : options_.readings) {
            out_ << ' ' << Padded(InfoOf(r).name, 12);
        }
    }
    out_ << '\n' << std::flush;
}

void Monitor::PrintCycle(const CTecInstrument::CycleReadings& cycle)
{
    for (const Reading r : options_.readings) {
        const auto i = static_cast<std::size_t>(r);
        if (cycle.given[i]) {
            printed_[i].window.AddSample(cycle.values[i]);
        } else {
            ++printed_[i].missing;
        }
    }
    if (options_.csv) {
        out_ << MonitorCsvLine(cycle.tick - startTick_, cycle, options_.readings) << '\n' << std::flush;
        return;
    }
    out_ << Padded(ElapsedSecondsText(cycle.tick - startTick_), 10);
    for (const Reading r : options_.readings) {
        const auto i = static_cast<std::size_t>(r);
        // The decimals the unit used for this very value, taken in the same cycle; the 0
        // stored for an answer the unit did not give is no value at all.
        const std::string value = cycle.given[i] ? FixedText(cycle.values[i], cycle.decimals[i]) : kMissingMark;
        out_ << ' ' << Padded(value, 12);
    }
    out_ << '\n' << std::flush;
}

void Monitor::WatchSilence(const CTecInstrument::CycleReadings& cycle)
{
    if (cycle.silentCycles >= kSilentPeriodsReported && !silenceReported_) {
        err_ << kMonitorName << ": the K410 on " << PortName(options_.port) << " has given no reading for "
             << cycle.silentCycles << " periods in a row\n"
             << std::flush;
        silenceReported_ = true;
    } else if (cycle.silentCycles == 0 && silenceReported_) {
        err_ << kMonitorName << ": the K410 on " << PortName(options_.port) << " answers again\n" << std::flush;
        silenceReported_ = false;
    }
}

void Monitor::PrintSummary()
{
    std::ostream& to = options_.csv ? err_ : out_;
    // Statistics of the last --window readings the unit gave on the lines printed;
    // "missing" counts the readings of the lines printed that it did not give.
    to << "reading " << Padded("mean", 12) << ' ' << Padded("min", 12) << ' ' << Padded("max", 12) << ' '
       << Padded("stddev", 12) << ' ' << Padded("samples", 8) << ' ' << Padded("missing", 8) << '\n';
    for (const Reading r : options_.readings) {
        const Printed& record = printed_[static_cast<std::size_t>(r)];
        const CSampleWindow& window = record.window;
        to << Padded(InfoOf(r).name, 7);
        if (window.GetCount() == 0) {
            for (int column = 0; column < 4; ++column) {
                to << ' ' << Padded(kMissingMark, 12);
            }
        } else {
            for (const double v : {window.GetMean(), window.GetMin(), window.GetMax(), window.GetStdDev()}) {
                to << ' ' << Padded(FixedText(v, kStatisticsDecimals), 12);
            }
        }
        to << ' ' << Padded(std::to_string(window.GetCount()), 8) << ' ' << Padded(std::to_string(record.missing), 8)
           << '\n';
    }
    to << std::flush;
}

int Monitor::Run()
{
    link_.m_trace = options_.trace;
    // The stop request reaches the link too: identification and the set point's tries
    // end after the exchange under way.
    link_.SetCancelToken(&stop_);
    const std::string connecting = "connecting to the K410 on " + PortName(options_.port);
    if (stop_.Raised()) {
        return StoppedWhile(connecting);
    }
    const RateFallback reached = ConnectAtUnitRates(link_, options_.port);
    if (stop_.Raised()) {
        return StoppedWhile(connecting);
    }
    if (!reached.connected) {
        if (!reached.foreignAnswer.empty()) {
            return Fail(cli::ForTerminal(reached.cause));
        }
        if (reached.portOpenedEachTry) {
            return Fail("the K410 on " + PortName(options_.port) + " did not answer at " + UnitRatesText() + " baud");
        }
        return Fail("could not open instrument port " + PortName(options_.port) +
                    (reached.cause.empty() ? std::string() : ": " + cli::SystemTextForTerminal(reached.cause)));
    }
    link_.SetReadingSelection(options_.Selection());
    link_.SetChannel(options_.channel);
    link_.SetWindowCapacity(options_.window);
    if (options_.mode != 0) {
        const bool taken = link_.SetMode(options_.mode, kModeTimeoutMs);
        if (stop_.Raised()) {
            return StoppedWhile(std::string("setting control mode ") + ModeName(options_.mode));
        }
        if (!taken) {
            return Fail(std::string("the K410 did not take control mode ") + ModeName(options_.mode));
        }
    }
    if (options_.setPoint) {
        const bool confirmed = link_.SetSetPoint(*options_.setPoint);
        const int decimals = FindMode(options_.mode)->setPointDecimals;
        if (stop_.Raised()) {
            return StoppedWhile("setting set point " + FixedText(*options_.setPoint, decimals));
        }
        if (!confirmed) {
            const float reported = link_.GetSetPoint();
            return Fail("the K410 did not confirm set point " + FixedText(*options_.setPoint, decimals) +
                        " (it reports " + FixedText(reported, decimals) + ")");
        }
    }
    // What was asked for is confirmed before the readings, so that a silent start is not
    // taken for one that ignored the mode or set point.
    if (options_.mode != 0) {
        err_ << kMonitorName << ": control mode " << ModeName(options_.mode) << " taken";
        if (options_.setPoint) {
            // SetSetPoint has read it back already: the unit reports this value.
            err_ << ", set point " << FixedText(*options_.setPoint, FindMode(options_.mode)->setPointDecimals)
                 << " confirmed";
        }
        err_ << '\n' << std::flush;
    }
    if (stop_.Raised()) {
        return StoppedWhile("starting to poll the K410 on " + PortName(options_.port));
    }
    Platform& platform = CurrentPlatform();
    startTick_ = platform.TickCount();
    if (!link_.StartWorker(options_.periodMs)) {
        const std::string why = link_.GetWorkerError();
        return Fail("the polling worker did not start" + (why.empty() ? std::string() : ": " + why));
    }

    // A line for every cycle the worker made, however seldom this loop looks.
    PrintHeader();
    std::uint64_t lastCycle = 0;
    long long lines = 0;
    bool deviceLost = false;
    const auto more = [&] { return options_.count == 0 || lines < options_.count; };
    while (!stop_.Raised() && more() && link_.IsWorkerRunning() && !deviceLost) {
        const std::vector<CTecInstrument::CycleReadings> cycles = link_.GetCyclesAfter(lastCycle);
        for (const CTecInstrument::CycleReadings& cycle : cycles) {
            if (!cycle.portOpen) {
                // Every later reading would be missing at once, many a second.
                deviceLost = true;
                break;
            }
            if (!more()) {
                break;
            }
            if (cycle.cycle != lastCycle + 1) {
                err_ << kMonitorName << ": " << cycle.cycle - lastCycle - 1
                     << " polls were not printed: the output fell behind\n"
                     << std::flush;
            }
            PrintCycle(cycle);
            WatchSilence(cycle);
            lastCycle = cycle.cycle;
            ++lines;
        }
        if (cycles.empty()) {
            platform.Sleep(kLookMs);
        }
    }
    // The worker also ends at a lost device, perhaps before this loop saw its last cycle.
    deviceLost = deviceLost || UnitLost(link_);
    const bool workerEnded = !deviceLost && !link_.IsWorkerRunning();
    link_.StopWorker(kStopTimeoutMs);
    PrintSummary();
    if (deviceLost) {
        return Fail(LostUnitText(options_.port));
    }
    if (workerEnded) {
        return Fail("the polling worker stopped: " + link_.GetWorkerError());
    }
    link_.Disconnect();
    return cli::kExitSuccess;
}

} // namespace

int RunMonitor(int argc, char* argv[], std::ostream& out, std::ostream& err, const CancelToken& stop,
               const std::function<int()>& stopSignal)
{
    const MonitorParse parsed = ParseMonitorCommandLine(argc, argv);
    if (!parsed.error.empty()) {
        return cli::ReportUsageError(err, kMonitorName, parsed.error, MonitorUsageText());
    }
    switch (parsed.options.action) {
    case MonitorAction::Help:
        out << MonitorHelpText() << std::flush;
        return cli::kExitSuccess;
    case MonitorAction::Version:
        out << cli::VersionLine(kMonitorName) << std::flush;
        return cli::kExitSuccess;
    case MonitorAction::Run:
        break;
    }
    cli::TracePrinter printer(CurrentPlatform(), err);
    const ScopedPlatform scope(printer);
    return Monitor(parsed.options, out, err, stop, stopSignal).Run();
}

} // namespace molvex::monitor
