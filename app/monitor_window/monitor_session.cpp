/*
 * Runs the slow operations on one unit as jobs on a separate thread and leaves each result in a
 * slot for the window to collect. Connect, Restart, SetModeAndSetPoint and Disconnect go through
 * Launch, which refuses while busy_ is set; the Do methods then run on the job thread, and
 * TakeOutcome hands over the result once busy_ has dropped. Between jobs the link's worker polls
 * the unit and TakeNewCycles collects its cycles. The place reached in them is shared between the
 * threads under takenLock_.
 */
#include "app/monitor_window/monitor_session.h"

#include "app/monitor_shared/lost_unit.h"
#include "instrument/rate_fallback.h"
#include "util/platform.h"
#include "serial/port_namespace.h"

namespace molvex::monitor {
namespace {

constexpr std::uint32_t kModeTimeoutMs = 1500;
constexpr std::uint32_t kStopTimeoutMs = 5000;

JobOutcome Outcome(JobKind kind, bool ok, std::string message)
{
    JobOutcome outcome;
    outcome.kind = kind;
    outcome.ok = ok;
    outcome.message = std::move(message);
    return outcome;
}

} // namespace

std::uint16_t PollSettings::Selection() const
{
    // The bits are combined with OR, so order and repeats make no difference, and an empty list
    // gives 0.
    std::uint16_t bits = 0;
    for (const Reading r : readings) {
        bits = static_cast<std::uint16_t>(bits | InfoOf(r).selectionBit);
    }
    return bits;
}

MonitorSession::~MonitorSession()
{
    // The job uses link_, so it must have ended before this thread touches the link. Destroying a
    // std::thread that is still joinable would also end the program.
    CancelAndWait();
    // Disconnect stops the worker first and tells the unit LOCAL.
    link_.Disconnect();
}

template <typename Job>
bool MonitorSession::Launch(JobKind kind, Job job)
{
    // The test and the later store are separate steps, so jobs must be started from one thread
    // only.
    if (busy_.load()) {
        return false;
    }
    // A finished job's thread stays joinable until it is joined, and assigning a new thread over
    // it would call std::terminate.
    Join();
    // A stop raised for the previous job must not end the new one.
    cancel_.Clear();
    kind_.store(kind);
    // Set before the thread starts; set afterwards, it could overwrite the false of a job that had
    // already ended and leave the session busy for good.
    busy_.store(true);
    job_ = std::thread([this, kind, job] {
        JobOutcome outcome;
        try {
            // An exception that left the thread function would end the program, so it becomes a
            // failed outcome instead.
            outcome = job();
        } catch (const std::exception& e) {
            outcome = Outcome(kind, false, std::string("internal error: ") + e.what());
        }
        {
            const std::lock_guard lock(outcomeLock_);
            outcome_ = std::move(outcome);
        }
        // Dropped only after the outcome is stored, so whoever sees busy_ false also finds the
        // result.
        busy_.store(false);
    });
    return true;
}

void MonitorSession::Join()
{
    if (job_.joinable()) {
        job_.join();
    }
}

bool MonitorSession::Connect(const PollSettings& settings)
{
    // The settings are captured by value, because the job may still run after the caller's own
    // copy is gone.
    return Launch(JobKind::Connect, [this, settings] { return DoConnect(settings); });
}

bool MonitorSession::Restart(const PollSettings& settings)
{
    return Launch(JobKind::Restart, [this, settings] { return DoRestart(settings); });
}

bool MonitorSession::SetModeAndSetPoint(std::int32_t mode, std::optional<double> setPoint)
{
    return Launch(JobKind::SetPoint, [this, mode, setPoint] { return DoSetPoint(mode, setPoint); });
}

bool MonitorSession::Disconnect()
{
    return Launch(JobKind::Disconnect, [this] { return DoDisconnect(); });
}

std::optional<JobOutcome> MonitorSession::TakeOutcome()
{
    if (busy_.load()) {
        return std::nullopt;
    }
    Join();
    const std::lock_guard lock(outcomeLock_);
    std::optional<JobOutcome> outcome = std::move(outcome_);
    // Moving from an optional leaves it engaged, so without the reset the next call would return
    // an emptied outcome as if another job had ended.
    outcome_.reset();
    return outcome;
}

void MonitorSession::CancelAndWait()
{
    // Blocks the caller until the job has returned. Its outcome stays in the slot, and TakeOutcome
    // can still fetch it.
    cancel_.Raise();
    Join();
}

bool MonitorSession::StartPolling(const PollSettings& settings, std::string* why)
{
    link_.SetReadingSelection(settings.Selection());
    link_.SetChannel(settings.channel);
    link_.SetWindowCapacity(settings.window);
    if (!link_.StartWorker(settings.periodMs)) {
        *why = "the polling worker did not start";
        const std::string error = link_.GetWorkerError();
        if (!error.empty()) {
            *why += ": " + error;
        }
        return false;
    }
    return true;
}

JobOutcome MonitorSession::DoConnect(const PollSettings& settings)
{
    link_.SetCancelToken(&cancel_);
    const std::string name = PortName(settings.port);
    // The port is not open yet before the first try, so this flag lets that try through without
    // asking IsOpen.
    bool first = true;
    const RateFallback reached = ConnectAtUnitRates(link_, settings.port, [&](std::uint32_t) {
        // Once the port itself did not open, another rate will not help.
        const bool tryThis = !cancel_.Raised() && (first || link_.IsOpen());
        first = false;
        return tryThis;
    });
    if (!reached.connected) {
        std::string why;
        // The stop is tested first, since an interrupted attempt would otherwise be reported as a
        // silent unit or a port that did not open.
        if (cancel_.Raised()) {
            why = "connecting to " + name + " was stopped";
        } else if (!reached.foreignAnswer.empty()) {
            why = reached.cause;
        } else if (reached.portOpenedEachTry) {
            why = "the K410 on " + name + " did not answer at " + UnitRatesText() + " baud";
        } else {
            why = "could not open instrument port " + name;
            if (!reached.cause.empty()) {
                why += ": " + reached.cause;
            }
        }
        link_.Disconnect();
        return Outcome(JobKind::Connect, false, why);
    }
    // The windows keep their samples across runs of the worker, not across units.
    link_.ClearWindows();
    {
        // Cycles left over from an earlier session belong to that session's curves, so they are
        // dropped along with the place reached in them.
        const std::lock_guard lock(takenLock_);
        leftOver_.clear();
        takenCycle_ = 0;
        takenTick_ = 0;
    }
    std::string why;
    // Read before the worker starts, so that the start lies ahead of its first cycle.
    startTick_.store(CurrentPlatform().TickCount());
    if (!StartPolling(settings, &why)) {
        link_.Disconnect();
        return Outcome(JobKind::Connect, false, why);
    }
    // Stored before connected_, so a thread that sees the session connected also reads its port.
    port_.store(settings.port);
    connected_.store(true);
    return Outcome(JobKind::Connect, true, "connected to the K410 on " + name);
}

// The caller holds takenLock_ and moves the marker itself. With cycle 7 taken last, the link is
// asked for those after 6; if it returns 7, 8, 9 and 7 has the remembered tick, the result is 8
// and 9.
std::vector<CTecInstrument::CycleReadings> MonitorSession::UntakenCycles()
{
    // From the one taken last, to know it again: a new run numbers its cycles from 1.
    std::vector<CTecInstrument::CycleReadings> cycles = link_.GetCyclesAfter(takenCycle_ > 0 ? takenCycle_ - 1 : 0);
    if (takenCycle_ == 0) {
        return cycles;
    }
    if (!cycles.empty() && cycles.front().cycle == takenCycle_ && cycles.front().tick == takenTick_) {
        cycles.erase(cycles.begin());
        return cycles;
    }
    // The marker was not found: either a new run reuses its number with another tick, or the link
    // no longer holds that cycle. In both cases everything it holds is new.
    return link_.GetCyclesAfter(0);
}

std::vector<CTecInstrument::CycleReadings> MonitorSession::TakeNewCycles()
{
    const std::lock_guard lock(takenLock_);
    std::vector<CTecInstrument::CycleReadings> cycles = std::move(leftOver_);
    leftOver_.clear();
    std::vector<CTecInstrument::CycleReadings> more = UntakenCycles();
    // With nothing new the marker stays where it is, and back() is not called on an empty vector.
    if (!more.empty()) {
        takenCycle_ = more.back().cycle;
        takenTick_ = more.back().tick;
    }
    cycles.insert(cycles.end(), more.begin(), more.end());
    return cycles;
}

void MonitorSession::KeepUntakenCycles()
{
    const std::lock_guard lock(takenLock_);
    std::vector<CTecInstrument::CycleReadings> rest = UntakenCycles();
    // Appended, not assigned, since the window may not yet have taken what an earlier restart
    // left. The marker then returns to 0 because the next run counts afresh.
    leftOver_.insert(leftOver_.end(), rest.begin(), rest.end());
    takenCycle_ = 0;
    takenTick_ = 0;
}

JobOutcome MonitorSession::DoRestart(const PollSettings& settings)
{
    // Until the old worker has stopped, nothing of the new settings is applied.
    if (!link_.StopWorker(kStopTimeoutMs)) {
        return Outcome(JobKind::Restart, false, "the polling worker did not stop; the settings were not applied");
    }
    KeepUntakenCycles();
    std::string why;
    // After a failure here connected_ stays true although nothing polls; WorkerRunning tells the
    // two states apart.
    if (!StartPolling(settings, &why)) {
        return Outcome(JobKind::Restart, false, why);
    }
    return Outcome(JobKind::Restart, true, "polling with the new settings");
}

JobOutcome MonitorSession::DoSetPoint(std::int32_t mode, std::optional<double> setPoint)
{
    const ModeInfo* info = FindMode(mode);
    if (info == nullptr) {
        return Outcome(JobKind::SetPoint, false, "no control mode chosen");
    }
    // The mode goes first, so when the set point fails afterwards the unit is already in the new
    // mode.
    if (!link_.SetMode(mode, kModeTimeoutMs)) {
        return Outcome(JobKind::SetPoint, false, std::string("the K410 did not take control mode ") + info->name);
    }
    if (!setPoint) {
        return Outcome(JobKind::SetPoint, true, std::string("control mode ") + info->name);
    }
    const bool confirmed = link_.SetSetPoint(static_cast<float>(*setPoint));
    JobOutcome outcome;
    // Asked before the confirmation is judged, so that a stop is not reported as the unit refusing
    // the value.
    if (cancel_.Raised()) {
        outcome = Outcome(JobKind::SetPoint, false, "setting the set point was stopped");
        return outcome;
    }
    const float reported = link_.GetSetPoint();
    const std::string asked = FixedText(*setPoint, info->setPointDecimals);
    const std::string back = FixedText(reported, info->setPointDecimals);
    outcome = confirmed ? Outcome(JobKind::SetPoint, true,
                                  std::string("control mode ") + info->name + ", set point " + asked + " confirmed")
                        : Outcome(JobKind::SetPoint, false,
                                  "the K410 did not confirm set point " + asked + " (it reports " + back + ")");
    outcome.readBack = back;
    return outcome;
}

JobOutcome MonitorSession::DoDisconnect()
{
    const std::string name = PortName(port_.load());
    const bool stopped = link_.StopWorker(kStopTimeoutMs);
    KeepUntakenCycles();
    // Has to be asked while the link is still open. Together with DeviceGone after the LOCAL it
    // decides `released`; the job itself counts as ok either way.
    const bool reachable = !UnitLost(link_);
    // Disconnect waits for a worker that has not stopped yet, then sends LOCAL and closes;
    // a device that went away while LOCAL was sent has not received it either.
    link_.Disconnect();
    connected_.store(false);
    JobOutcome outcome =
        Outcome(JobKind::Disconnect, true,
                stopped ? "disconnected from " + name : "disconnected from " + name + " (the worker was slow to stop)");
    outcome.released = reachable && !link_.DeviceGone();
    return outcome;
}

} // namespace molvex::monitor
