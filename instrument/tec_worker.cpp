// The polling worker: a second thread that takes the TEC readings every period into
// their windows and, while it runs, is the only user of the port. The owner's Query and
// Command reach the port through its one-slot mailbox; a mode change is a request too.
// Every wait polls with short sleeps, but for the drain, which waits once for input.

#include <algorithm>
#include <exception>
#include <system_error>

#include "instrument/command_set.h"
#include "instrument/tec_instrument.h"
#include "util/platform.h"

namespace molvex {
namespace {

// The drain after each cycle gives each stray line this long.
constexpr std::int32_t kCycleDrainLineMs = 50;
constexpr std::uint32_t kStartWaitMs = 1000;
// The owner's waits and the worker's pauses poll their flags through the platform's
// sleep rather than block on a condition variable: a test's virtual clock then runs
// their time-outs, which a blocking wait would measure in real time.
constexpr std::uint32_t kOwnerPollMs = 10;
constexpr std::uint32_t kWorkerPollMs = 1;
// The pause between cycles sleeps to the next cycle in steps this long at most: a stop is
// still seen within one, at a tenth of the wake-ups of kWorkerPollMs.
constexpr std::uint32_t kWorkerPauseStepMs = 10;
constexpr int kSetPointTries = 4;
constexpr std::uint32_t kSetPointSettleMs = 100;
constexpr float kNoSetPoint = -999.0F;

// A deadline is reached once the counter is no longer below it, across the wrap.
bool Reached(std::uint32_t deadline)
{
    return static_cast<std::int32_t>(CurrentPlatform().TickCount() - deadline) >= 0;
}

std::uint32_t DeadlineIn(std::uint32_t ms)
{
    return CurrentPlatform().TickCount() + ms;
}

// Milliseconds left until the deadline; 0 once reached.
std::uint32_t LeftUntil(std::uint32_t deadline)
{
    const auto left = static_cast<std::int32_t>(deadline - CurrentPlatform().TickCount());
    return left > 0 ? static_cast<std::uint32_t>(left) : 0U;
}

} // namespace

std::atomic<std::int32_t>& CTecInstrument::DecimalsOf(Reading reading)
{
    switch (reading) {
    case Reading::Ite:
        return m_decimalsIte;
    case Reading::R:
        return m_decimalsR;
    case Reading::T:
        return m_decimalsT;
    case Reading::V:
        break;
    }
    return m_decimalsV;
}

std::atomic<float>& CTecInstrument::LatestOf(Reading reading)
{
    switch (reading) {
    case Reading::Ite:
        return m_ite;
    case Reading::R:
        return m_r;
    case Reading::T:
        return m_t;
    case Reading::V:
        break;
    }
    return m_v;
}

CSampleWindow& CTecInstrument::WindowOf(Reading reading)
{
    switch (reading) {
    case Reading::Ite:
        return m_iteWindow;
    case Reading::R:
        return m_rWindow;
    case Reading::T:
        return m_tWindow;
    case Reading::V:
        break;
    }
    return m_vWindow;
}

void CTecInstrument::ClearLatest()
{
    for (const ReadingInfo& info : kReadings) {
        LatestOf(info.reading) = 0.0F;
    }
    const std::lock_guard lock(m_readingsLock);
    m_lastCycle = {};
    m_keptCycles.clear();
    for (GivenReadings& record : m_given) {
        record.given = 0;
        record.missing = 0;
    }
}

void CTecInstrument::ClearWindows()
{
    const std::lock_guard lock(m_readingsLock);
    for (const ReadingInfo& info : kReadings) {
        WindowOf(info.reading).Clear();
    }
    for (GivenReadings& record : m_given) {
        record.window.Clear();
    }
}

bool CTecInstrument::StartWorker(std::int32_t periodMs)
{
    if (m_workerRunning) {
        return true;
    }
    // A thread whose loop has ended (or never began) is collected before a new one starts.
    if (m_workerThread.joinable()) {
        m_stopRequested = true;
        m_workerThread.join();
    }
    m_stopRequested = false;
    m_workerRunning = false;
    m_firstCycleDone = false;
    m_pollPeriodMs = periodMs;
    ClearLatest();
    {
        const std::lock_guard lock(m_errorLock);
        m_workerError.clear();
    }
    try {
        m_workerThread = std::thread(&CTecInstrument::WorkerEntry, this);
    } catch (const std::system_error& e) {
        // No loop will set the flag: the wait below runs out and the start reports false.
        const std::lock_guard lock(m_errorLock);
        m_workerError = std::string("the worker thread could not be created: ") + e.what();
    }
    Platform& platform = CurrentPlatform();
    const std::uint32_t deadline = DeadlineIn(kStartWaitMs);
    while (!m_workerRunning && !Reached(deadline)) {
        platform.Sleep(kOwnerPollMs);
    }
    return m_workerRunning;
}

std::uint32_t CTecInstrument::WorkerEntry(CTecInstrument* link)
{
    try {
        link->PollLoop();
    } catch (const std::exception& e) {
        const std::lock_guard lock(link->m_errorLock);
        link->m_workerError = e.what();
    }
    // The loop is over, however it ended: callers go by the flag to tell whether a worker
    // serves them, and what it did not serve goes back to them.
    link->CloseMailbox();
    link->m_workerRunning = false;
    return 0;
}

void CTecInstrument::OpenMailbox()
{
    const std::lock_guard lock(m_mailboxLock);
    EmptyMailbox();
    m_mailboxOpen = true;
}

void CTecInstrument::CloseMailbox()
{
    const std::lock_guard lock(m_mailboxLock);
    m_mailboxOpen = false;
    EmptyMailbox();
}

void CTecInstrument::EmptyMailbox()
{
    m_queryRequest.clear();
    m_commandRequest.clear();
    // A mode change posted and not made is withdrawn; a mode the owner made without a
    // worker stays recorded for the next worker to send again.
    if (m_modePosted) {
        m_requestedMode = m_modeBeforePost;
        m_modePosted = false;
    }
}

std::uint32_t CTecInstrument::PollLoop()
{
    OpenMailbox();
    m_workerRunning = true;
    for (const TecCommand command : kTerminalOffTexts) {
        RawSend(RowOf(command).text);
    }
    Platform& platform = CurrentPlatform();
    while (!m_stopRequested) {
        const std::uint32_t deadline = DeadlineIn(static_cast<std::uint32_t>(m_pollPeriodMs));
        PollReadings();
        if (DeviceGone()) {
            // The loop ends rather than cycle on a closed port, which answers nothing: the
            // readings are what a cycle there would have stored, 0 with no decimals.
            for (const ReadingInfo& info : kReadings) {
                LatestOf(info.reading) = 0.0F;
                DecimalsOf(info.reading) = 0;
            }
            const std::lock_guard lock(m_errorLock);
            m_workerError = "the device " + GoneDevicePath() + " was removed or hung up";
            break;
        }
        m_firstCycleDone = true;
        DrainLines();
        while (!m_stopRequested && !Reached(deadline)) {
            platform.Sleep(std::min(kWorkerPauseStepMs, LeftUntil(deadline)));
        }
        ServeMailbox();
        const std::lock_guard lock(m_mailboxLock);
        if (m_requestedMode != 0) {
            ApplyMode(m_requestedMode);
            m_requestedMode = 0;
        }
        m_modeServed = m_modePosted;
        m_modePosted = false;
    }
    return 0;
}

void CTecInstrument::PollReadings()
{
    CycleReadings cycle;
    bool polled = false;
    bool anyGiven = false;
    for (std::size_t i = 0; i < kReadings.size(); ++i) {
        const ReadingInfo& info = kReadings[i];
        if ((m_readingSelection & info.selectionBit) == 0) {
            continue;
        }
        if (DeviceGone()) {
            break; // the cycle still says that the port went
        }
        const std::string response =
            RawQuery(ReadingQuery(info, m_channel).c_str(), static_cast<std::int32_t>(kExchangeTimeoutMs));
        const auto value = static_cast<float>(NumberFromText(response));
        const std::int32_t decimals = CountDecimals(response);
        // The stored value is 0 for a missing answer all the same; this keeps the difference.
        const bool given = ReadingFromText(response).has_value();
        LatestOf(info.reading) = value;
        {
            const std::lock_guard lock(m_readingsLock);
            WindowOf(info.reading).AddSample(value);
            GivenReadings& record = m_given[i];
            if (given) {
                record.window.AddSample(value);
                ++record.given;
            } else {
                ++record.missing;
            }
        }
        DecimalsOf(info.reading) = decimals;
        cycle.values[i] = value;
        cycle.decimals[i] = decimals;
        cycle.given[i] = given;
        polled = true;
        anyGiven = anyGiven || given;
    }
    cycle.tick = CurrentPlatform().TickCount();
    cycle.portOpen = IsOpen();
    const std::lock_guard lock(m_readingsLock);
    cycle.cycle = m_lastCycle.cycle + 1;
    cycle.silentCycles = polled && !anyGiven ? m_lastCycle.silentCycles + 1 : 0;
    m_lastCycle = cycle;
    if (m_keptCycles.size() == kKeptCycles) {
        m_keptCycles.pop_front();
    }
    m_keptCycles.push_back(cycle);
}

void CTecInstrument::DrainLines()
{
    Platform& platform = CurrentPlatform();
    while (!m_stopRequested) {
        // A quiet line, the usual case, costs one wait for its first byte rather than a
        // read and a wake-up for every millisecond of the read's time-out. The read still
        // runs (at once, when nothing came) so that a trace shows the same lines.
        // One byte may be the line feed left over after the carriage return that ended
        // the last reply; it alone is no reason to read by the millisecond.
        if (BytesWaiting() <= 1) {
            platform.WaitReadable(m_hPort, static_cast<std::uint32_t>(kCycleDrainLineMs));
        }
        if (ReadLine(BytesWaiting() > 1 ? kCycleDrainLineMs : 0).empty()) {
            break;
        }
    }
}

void CTecInstrument::ServeMailbox()
{
    // The lock is held across each exchange, so a newer post waits for it instead of
    // having its request emptied unserved or its response overwritten.
    {
        const std::lock_guard lock(m_mailboxLock);
        if (!m_queryRequest.empty()) {
            const std::string request = m_queryRequest;
            m_queryResponse = RawQuery(request.c_str(), m_queryTimeoutMs);
            m_queryRequest.clear();
            m_queryServed = true;
        }
    }
    const std::lock_guard lock(m_mailboxLock);
    if (!m_commandRequest.empty()) {
        const std::string request = m_commandRequest;
        m_commandResult = RawSend(request.c_str());
        m_commandRequest.clear();
        m_commandServed = true;
    }
}

bool CTecInstrument::StopWorker(std::uint32_t timeoutMs)
{
    if (!m_workerRunning) {
        return true;
    }
    m_stopRequested = true;
    Platform& platform = CurrentPlatform();
    const std::uint32_t start = platform.TickCount();
    while (m_workerRunning && TicksSince(start, platform.TickCount()) < timeoutMs) {
        platform.Sleep(kWorkerPollMs);
    }
    return !m_workerRunning;
}

void CTecInstrument::EndWorker(std::uint32_t timeoutMs)
{
    StopWorker(timeoutMs);
    if (m_workerThread.joinable()) {
        // Also ends a thread that had not yet begun its loop when StartWorker gave up on it.
        m_stopRequested = true;
        m_workerThread.join();
    }
}

std::string CTecInstrument::PostQuery(const std::string& text, std::uint32_t timeoutMs)
{
    Platform& platform = CurrentPlatform();
    const std::uint32_t deadline = DeadlineIn(timeoutMs);
    {
        const std::lock_guard lock(m_mailboxLock);
        if (!m_mailboxOpen) {
            return {}; // the worker has just ended: nothing would serve it
        }
        m_queryResponse.clear();
        m_queryServed = false;
        m_queryRequest = text;
        m_queryTimeoutMs = static_cast<std::int32_t>(timeoutMs);
    }
    for (;;) {
        {
            const std::lock_guard lock(m_mailboxLock);
            if (m_queryServed) {
                return m_queryResponse;
            }
            if (!m_mailboxOpen) {
                return {}; // handed back unserved: GetWorkerError says why the worker ended
            }
        }
        if (m_stopRequested || Reached(deadline)) {
            break;
        }
        platform.Sleep(kOwnerPollMs);
    }
    // Whatever else ended the wait: a stop that came with the deadline is a time-out too.
    if (Reached(deadline)) {
        platform.DebugOutput("Query timeout exceeded.\r\n");
    }
    // Still posted: the worker serves it at its next mailbox step unless a newer post replaces it.
    const std::lock_guard lock(m_mailboxLock);
    return m_queryResponse;
}

bool CTecInstrument::PostCommand(const std::string& text, std::uint32_t timeoutMs)
{
    Platform& platform = CurrentPlatform();
    const std::uint32_t deadline = DeadlineIn(timeoutMs);
    {
        const std::lock_guard lock(m_mailboxLock);
        if (!m_mailboxOpen) {
            return false;
        }
        m_commandResult = false;
        m_commandServed = false;
        m_commandRequest = text;
    }
    for (;;) {
        {
            const std::lock_guard lock(m_mailboxLock);
            if (m_commandServed) {
                return m_commandResult;
            }
            if (!m_mailboxOpen) {
                return false;
            }
        }
        if (m_stopRequested || Reached(deadline)) {
            break;
        }
        platform.Sleep(kOwnerPollMs);
    }
    const std::lock_guard lock(m_mailboxLock);
    return m_commandResult;
}

bool CTecInstrument::SetMode(std::int32_t mode, std::uint32_t timeoutMs)
{
    if (!m_workerRunning) {
        const std::lock_guard lock(m_mailboxLock);
        return ApplyMode(mode);
    }
    Platform& platform = CurrentPlatform();
    const std::uint32_t deadline = DeadlineIn(timeoutMs);
    {
        const std::lock_guard lock(m_mailboxLock);
        if (!m_mailboxOpen) {
            return false;
        }
        if (!m_modePosted) {
            m_modeBeforePost = m_requestedMode;
        }
        m_modePosted = true;
        m_modeServed = false;
        m_requestedMode = mode;
    }
    for (;;) {
        {
            const std::lock_guard lock(m_mailboxLock);
            // Mode 0 asks nothing of the worker.
            if (m_modeServed || (m_modePosted && m_requestedMode == 0)) {
                return true;
            }
            if (!m_mailboxOpen) {
                return false; // the worker ended first and withdrew the request
            }
        }
        if (m_stopRequested || Reached(deadline)) {
            return false;
        }
        platform.Sleep(kOwnerPollMs);
    }
}

// Called with m_mailboxLock held.
bool CTecInstrument::ApplyMode(std::int32_t mode)
{
    m_requestedMode = mode;
    m_mode = mode;
    const ModeInfo* info = FindMode(mode);
    return info != nullptr && RawSend(info->command);
}

std::int32_t CTecInstrument::GetRequestedMode()
{
    const std::lock_guard lock(m_mailboxLock);
    return m_requestedMode;
}

float CTecInstrument::GetReading(Reading reading, bool averaged)
{
    if (m_workerRunning) {
        if (averaged) {
            const std::lock_guard lock(m_readingsLock);
            return static_cast<float>(WindowOf(reading).GetMean());
        }
        return LatestOf(reading);
    }
    const std::string query = ReadingQuery(InfoOf(reading), m_channel);
    return static_cast<float>(NumberFromText(Query(query.c_str(), kExchangeTimeoutMs)));
}

float CTecInstrument::GetIte(bool averaged)
{
    return GetReading(Reading::Ite, averaged);
}

float CTecInstrument::GetR(bool averaged)
{
    return GetReading(Reading::R, averaged);
}

float CTecInstrument::GetT(bool averaged)
{
    return GetReading(Reading::T, averaged);
}

float CTecInstrument::GetV(bool averaged)
{
    return GetReading(Reading::V, averaged);
}

bool CTecInstrument::SetSetPoint(float value)
{
    const ModeInfo* mode = FindMode(m_mode);
    if (mode == nullptr) {
        return false;
    }
    const std::string command = SetPointCommand(*mode, value);
    // A stop request ends the tries after the exchange under way.
    for (int i = 0; i < kSetPointTries && !CancelRequested(); ++i) {
        Command(command.c_str(), kExchangeTimeoutMs);
        CurrentPlatform().Sleep(kSetPointSettleMs);
        if (GetSetPoint() == value) {
            return true;
        }
    }
    return false;
}

float CTecInstrument::GetSetPoint()
{
    const ModeInfo* mode = FindMode(m_mode);
    if (mode == nullptr) {
        return kNoSetPoint;
    }
    return static_cast<float>(NumberFromText(Query(mode->setPointQuery, kExchangeTimeoutMs)));
}

std::int32_t CTecInstrument::GetDecimals(std::int32_t kind)
{
    for (const ReadingInfo& info : kReadings) {
        if (info.decimalsKind == kind) {
            return DecimalsOf(info.reading);
        }
    }
    return 0;
}

bool CTecInstrument::SetReadingSelection(std::uint16_t selection)
{
    if (m_workerRunning) {
        return false;
    }
    m_readingSelection = selection;
    return true;
}

bool CTecInstrument::SetChannel(std::int32_t channel)
{
    if (m_workerRunning) {
        return false;
    }
    m_channel = channel;
    return true;
}

CSampleWindow CTecInstrument::GetWindow(Reading reading)
{
    const std::lock_guard lock(m_readingsLock);
    return WindowOf(reading);
}

void CTecInstrument::SetWindowCapacity(std::int32_t capacity)
{
    const std::lock_guard lock(m_readingsLock);
    for (const ReadingInfo& info : kReadings) {
        WindowOf(info.reading).SetCapacity(capacity);
    }
    for (GivenReadings& record : m_given) {
        record.window.SetCapacity(capacity);
    }
}

CTecInstrument::CycleReadings CTecInstrument::GetLastCycle()
{
    const std::lock_guard lock(m_readingsLock);
    return m_lastCycle;
}

std::vector<CTecInstrument::CycleReadings> CTecInstrument::GetCyclesAfter(std::uint64_t cycle)
{
    const std::lock_guard lock(m_readingsLock);
    // Numbered one apart, so the first newer one is found by its number.
    const std::uint64_t oldest = m_keptCycles.empty() ? 0 : m_keptCycles.front().cycle;
    const std::uint64_t skip = cycle >= oldest ? cycle - oldest + 1 : 0;
    if (skip >= m_keptCycles.size()) {
        return {};
    }
    return {m_keptCycles.begin() + static_cast<std::ptrdiff_t>(skip), m_keptCycles.end()};
}

CTecInstrument::GivenReadings CTecInstrument::GetGivenReadings(Reading reading)
{
    const std::lock_guard lock(m_readingsLock);
    return m_given[static_cast<std::size_t>(reading)];
}

std::string CTecInstrument::GetWorkerError()
{
    const std::lock_guard lock(m_errorLock);
    return m_workerError;
}

} // namespace molvex
