#pragma once
// The monitor window's link to one unit, free of any window system. Every operation of
// the link that may talk to the unit (connecting, starting and stopping the worker, mode
// and set point, the final LOCAL) runs as a job on a thread of its own, one job at a
// time, so that the window keeps painting. While the worker runs it alone uses the port;
// the window reads the worker's cycles and windows under the worker's locks.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "instrument/tec_instrument.h"
#include "util/cancel_token.h"

namespace molvex::monitor {

struct PollSettings {
    int port = 0;
    std::int32_t periodMs = 1000;
    std::int32_t channel = -1; // none
    std::int32_t window = 10;
    std::vector<Reading> readings; // in poll order

    std::uint16_t Selection() const;
};

enum class JobKind { Connect, Restart, SetPoint, Disconnect };

struct JobOutcome {
    JobKind kind = JobKind::Connect;
    bool ok = false;
    std::string message; // what happened, for the status line; the cause when it failed
    // SetPoint: what the unit reports after the set, in the mode's decimals.
    std::optional<std::string> readBack;
    // Disconnect: LOCAL reached the unit; false when it had gone and nothing could.
    bool released = false;
};

class MonitorSession {
public:
    MonitorSession() = default;
    // Stops a job under way at its next look, then the worker, and releases the unit (LOCAL).
    ~MonitorSession();
    MonitorSession(const MonitorSession&) = delete;
    MonitorSession& operator=(const MonitorSession&) = delete;

    // Each starts its job; false, and nothing started, while another job runs.
    // Connect at each of kUnitBaudRates in turn, then start the worker with `settings`;
    // the statistics start afresh, without the samples of an earlier session.
    bool Connect(const PollSettings& settings);
    // Stop the worker, take `settings`, start it again: never two threads on the port.
    bool Restart(const PollSettings& settings);
    // Switch to `mode` and, when given, set and read back the set point.
    bool SetModeAndSetPoint(std::int32_t mode, std::optional<double> setPoint);
    // Stop the worker and release the unit with LOCAL, when it can still be reached.
    bool Disconnect();

    bool Busy() const { return busy_.load(); }
    // The job under way, or the last one.
    JobKind CurrentJob() const { return kind_.load(); }
    // Raises the stop for the job under way: it ends after the exchange under way.
    void RequestStop() { cancel_.Raise(); }
    // The outcome of the job that ended since the last call; nothing while one runs.
    std::optional<JobOutcome> TakeOutcome();
    // Raises the stop for the job under way and waits for it.
    void CancelAndWait();

    // The unit is connected (between a Connect that succeeded and a Disconnect).
    bool Connected() const { return connected_.load(); }
    int Port() const { return port_.load(); }
    // When the worker of the running session began (platform ticks).
    std::uint32_t StartTick() const { return startTick_.load(); }

    // Safe from the window's thread while a job runs: they take the worker's locks only.
    // The worker's cycles not taken yet, oldest first, each once; those of a run that a
    // Restart or Disconnect ended come first. Not while a Connect or Restart runs.
    std::vector<CTecInstrument::CycleReadings> TakeNewCycles();
    CTecInstrument::GivenReadings Given(Reading reading) { return link_.GetGivenReadings(reading); }
    bool WorkerRunning() const { return link_.IsWorkerRunning(); }
    std::string WorkerError() { return link_.GetWorkerError(); }

private:
    template <typename Job>
    bool Launch(JobKind kind, Job job);
    void Join();

    JobOutcome DoConnect(const PollSettings& settings);
    JobOutcome DoRestart(const PollSettings& settings);
    JobOutcome DoSetPoint(std::int32_t mode, std::optional<double> setPoint);
    JobOutcome DoDisconnect();
    // Takes the settings and starts the worker; the link is connected and no worker runs.
    bool StartPolling(const PollSettings& settings, std::string* why);

    CTecInstrument link_;
    CancelToken cancel_;
    std::thread job_;
    std::atomic<bool> busy_{false};
    std::atomic<JobKind> kind_{JobKind::Connect};
    std::atomic<bool> connected_{false};
    std::atomic<int> port_{0};
    std::atomic<std::uint32_t> startTick_{0};
    // The worker's cycles not taken yet, under takenLock_ (taken before the link's locks).
    std::vector<CTecInstrument::CycleReadings> UntakenCycles();
    // Once the worker has stopped: its last cycles wait for the window, since a new run or
    // a disconnect forgets them.
    void KeepUntakenCycles();
    std::mutex takenLock_;
    std::uint64_t takenCycle_ = 0; // the number and tick of the cycle taken last; 0: none of this run
    std::uint32_t takenTick_ = 0;
    std::vector<CTecInstrument::CycleReadings> leftOver_; // of a run a Restart ended
    std::mutex outcomeLock_;
    std::optional<JobOutcome> outcome_; // guarded by outcomeLock_
};

} // namespace molvex::monitor
