#pragma once
// The driver for the TEC controller: a serial port extended with the instrument's
// identity, its two EE settings images, the exchange every operation is built on and
// an optional polling worker that keeps rolling windows of the TEC readings.

#include "util/cancel_token.h"
#include "serial/serial_port.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "instrument/ee_layout.h"
#include "instrument/sample_window.h"
#include "instrument/tec_commands.h"

namespace molvex {

// The fixed texts of the command set, defined with their table in instrument/command_set.h.
enum class TecCommand : std::uint8_t;

// Threads. The owner is the one thread at a time that drives the link: a console
// program's main thread, the dialog's run thread, one thread per unit in --batch, the
// monitor window's job. Only the owner connects, exchanges, reads and writes the EE and
// the settings images, and starts, stops and sets up the worker. While the worker runs,
// it alone touches the port: the owner's Query and Command (and what is built on them)
// go to it through the mailbox, and the serial port's own calls are not the owner's to
// make. Any thread may at any time read what the worker publishes (GetLastCycle,
// GetCyclesAfter, GetGivenReadings, GetWindow, GetWorkerError, IsWorkerRunning, IsStopRequested,
// IsFirstCycleDone, GetMode), EeWritesSent and DeviceGone, and raise the cancel token.
class CTecInstrument : public CSerialPort {
public:
    CTecInstrument() = default;
    ~CTecInstrument();

    // Long runs of exchanges (identification, equipment wait, block reads and writes,
    // read-back) look at `token` between exchanges and stop, failing, once it is raised;
    // the exchange under way always finishes. nullptr: never stopped.
    void SetCancelToken(const CancelToken* token) { m_cancel = token; }
    bool CancelRequested() const { return m_cancel != nullptr && m_cancel->Raised(); }
    // The token in use, for waits that end when it is raised; nullptr when none is.
    const CancelToken* CancelTokenInUse() const { return m_cancel; }
    // EE write texts sent since the link was made; a stopped run uses it to tell
    // whether the unit may hold a half-written state. Any thread may look.
    std::int64_t EeWritesSent() const { return m_eeWritesSent.load(); }
    // Where the last failed EE download, upload or read-back failed, for a person to read
    // ("the unit stopped answering at bank 1 address 208"); empty after one that succeeded.
    const std::string& EeProblem() const { return m_eeProblem; }
    // The last failed upload stopped at a write the unit answered with an error: it says
    // that cell was not stored (an unanswered one may have been).
    bool EeWriteRefused() const { return m_eeWriteRefused; }
    // What the last failed Connect's device answered to "*IDN?", not being a K410;
    // empty when nothing answered.
    const std::string& ForeignIdentity() const { return m_foreignIdentity; }

    // Connection and exchange.
    bool Connect(std::int32_t portNumber, std::uint32_t baudRate);
    void Disconnect();
    std::string Query(const char* text, std::uint32_t timeoutMs);
    // Reads no answer. Writes never report failure: false only when nothing took the
    // text (a closed port; a worker that did not serve it within the time-out), else
    // true, whatever became of its bytes.
    bool Command(const char* text, std::uint32_t timeoutMs);
    // A text of the command set with its row's time-out.
    std::string Query(TecCommand query);
    bool Command(TecCommand command);
    static std::int32_t CountDecimals(const std::string& response);

    // Ends whatever the unit had half-received, turns its terminal output off and reads
    // away the lines it still sends (kDrainLines, each given kDrainLineTimeoutMs). The
    // cancel token is looked at before each text, the drain ends at a stop or a lost
    // device; false once a stop was asked for.
    bool TerminalOffAndDrain();
    // "*RST", then "!!REBOOT", with no look at the cancel token between them.
    void ResetAndReboot();

    // Waits for the instrument after the service command: true once "equip?" is answered
    // "5...". Else `why` says what the unit answered last, or that it did not answer.
    bool CheckEquipment(std::string* why = nullptr);

    // EE memory access.
    bool ReadEeBytes(std::int32_t address, std::int32_t bank, std::uint8_t* destination, std::int32_t count);
    // Always true: writes never report failure, and these read no answer (WriteEeBlock's do).
    bool WriteEeBytes(std::int32_t address, std::int32_t bank, const std::uint8_t* source, std::int32_t count);
    bool ReadEeBlock(std::uint8_t* destination, std::int32_t count, std::int32_t address, std::int32_t bank);
    // False when a write went unanswered or its error query reported an error: its shadow
    // byte keeps the old value and nothing after it is sent.
    bool WriteEeBlock(const std::uint8_t* source, std::uint8_t* shadow, std::int32_t count, std::int32_t address,
                      std::int32_t bank);

    std::string GetSerialNumber();
    std::string GetModel();
    std::string GetCalDate();
    std::string GetVersion();
    std::string GetBuild();
    // WriteEeBytes's result: always true.
    bool WriteSerialNumber(const std::string& text);
    bool WriteModel(const std::string& text);
    bool WriteCalDate(const std::string& text);

    // Settings images.
    bool DownloadSettings();
    // False when a write went unanswered or was refused; the bytes not yet written still
    // differ from their shadows.
    bool UploadSettings();
    // Reads back, with the download's own chunk requests, every chunk that holds a cell
    // the last upload wrote (bank 0 first, each bank ascending) and compares it with the
    // shadow: the whole chunk for a bank that was downloaded, only the written cells for
    // one that was not. True when all agree; an upload that wrote nothing reads nothing.
    bool VerifySettings();
    // Back to the never-downloaded state, so that nothing an earlier run left in the
    // images decides what the next upload sends.
    void ResetSettingsImages();

    // Settings images: open to the owner between a download and an upload.
    // Until a download, every cell of image and shadow alike reads ee::kUnknownCell.
    std::array<std::uint8_t, ee::kBank0Size> m_bank0Image = ee::UnknownBank<ee::kBank0Size>();
    std::array<std::uint8_t, ee::kBank0Size> m_bank0Shadow = ee::UnknownBank<ee::kBank0Size>();
    std::array<std::uint8_t, ee::kBank1Size> m_bank1Image = ee::UnknownBank<ee::kBank1Size>();
    std::array<std::uint8_t, ee::kBank1Size> m_bank1Shadow = ee::UnknownBank<ee::kBank1Size>();

    // Identity texts, as the instrument answered them; m_identity is the answer to "*IDN?"
    // that identified it.
    std::string m_identity;
    std::string m_serialNumber;
    std::string m_version;
    std::string m_model;
    std::string m_build;
    std::string m_calDate;

    // The identity fields as the accessors last read them, laid out as bank 1. One per
    // link, so that links on other threads never write into each other's record.
    std::array<std::uint8_t, ee::kBank1Size> m_bank1Scratch{};

    // The last successful identification named the second brand.
    bool m_isPendrix = false;

    // Polling worker: while it runs it alone uses the port, and Query and Command hand
    // their texts to it. The owner's thread calls what follows up to the getters that
    // any thread may call, which are set apart below.
    // A request the worker has not served when its loop ends (the device went, an
    // exception) comes back at once unserved: the query empty, the command and SetMode
    // false, GetWorkerError saying why; nothing posted to one worker is sent by another.
    // Once the device has gone the link reads as a closed port: the worker has ended, the
    // readings (averaged or not) and their decimal places are 0, the windows keep their samples.
    bool StartWorker(std::int32_t periodMs);
    // False when the worker had not ended within the time-out; it then ends at its next
    // look at the stop flag.
    bool StopWorker(std::uint32_t timeoutMs);
    bool SetMode(std::int32_t mode, std::uint32_t timeoutMs);
    float GetIte(bool averaged);
    float GetR(bool averaged);
    float GetT(bool averaged);
    float GetV(bool averaged);
    float GetReading(Reading reading, bool averaged);
    // True once the instrument reports `value` as its set point (up to four tries).
    bool SetSetPoint(float value);
    // -999 when no mode is set.
    float GetSetPoint();
    // kind: 1 T, 2 R, 3 ITE, 4 V; 0 for any other.
    std::int32_t GetDecimals(std::int32_t kind);

    std::int32_t GetRequestedMode();
    std::int32_t GetPollPeriodMs() const { return m_pollPeriodMs; }

    // Which readings the worker takes (selection bits of kReadings) and the channel of the
    // R and T queries: changed only while no worker runs (false, unchanged, otherwise).
    std::uint16_t GetReadingSelection() const { return m_readingSelection; }
    bool SetReadingSelection(std::uint16_t selection);
    std::int32_t GetChannel() const { return m_channel; }
    bool SetChannel(std::int32_t channel);

    // Empties the four windows and the windows of given readings, capacities kept: the
    // windows keep their samples across StartWorker and Disconnect, so a user that starts
    // a new session with another unit calls this before its first StartWorker.
    void ClearWindows();
    // Gives all four windows this capacity (std::invalid_argument when negative).
    void SetWindowCapacity(std::int32_t capacity);

    // The readings of the worker's latest complete cycle, values and decimal places together.
    struct CycleReadings {
        std::uint64_t cycle = 0; // 0 before the first cycle of a run
        std::uint32_t tick = 0;  // when its readings were in
        std::array<float, kReadings.size()> values{};
        std::array<std::int32_t, kReadings.size()> decimals{};
        // Whether the unit gave each reading (ReadingFromText): where it did not, `values`
        // holds the 0 the worker stores, which is no measurement. False when not polled.
        std::array<bool, kReadings.size()> given{};
        // Cycles in a row, up to this one, that polled readings and got none of them.
        std::uint32_t silentCycles = 0;
        // The port was still open when this cycle's readings were in; once the device has
        // gone every later reading is missing.
        bool portOpen = true;
    };
    static constexpr std::size_t kKeptCycles = 256;

    // What the unit really gave of one reading: a window (the capacity of the reading's
    // window, kept like it across runs) of the values it gave, the 0s that stand in for
    // missing answers left out; and since StartWorker, how many it gave and did not give.
    struct GivenReadings {
        CSampleWindow window{kDefaultWindowCapacity};
        std::uint64_t given = 0;
        std::uint64_t missing = 0;
    };

    // What the worker publishes, for any thread at any time: atomics, or copies taken
    // under the worker's lock.
    bool IsWorkerRunning() const { return m_workerRunning.load(); }
    bool IsStopRequested() const { return m_stopRequested.load(); }
    bool IsFirstCycleDone() const { return m_firstCycleDone.load(); }
    std::int32_t GetMode() const { return m_mode.load(); }
    // Why the worker's loop ended early; empty when it did not.
    std::string GetWorkerError();
    // A copy of a reading's window.
    CSampleWindow GetWindow(Reading reading);
    CycleReadings GetLastCycle();
    // The cycles of this run numbered after `cycle`, oldest first: the latest kKeptCycles
    // are kept, so that a reader that looks less often than cycles come still sees each.
    std::vector<CycleReadings> GetCyclesAfter(std::uint64_t cycle);
    GivenReadings GetGivenReadings(Reading reading);

private:
    // Connect's second step: asks who is on the port just opened and reads the identity texts.
    bool Identify();
    // Straight to the port, past the worker's mailbox: the worker's own, and the owner's
    // while no worker runs.
    std::string RawQuery(const char* text, std::int32_t timeoutMs);
    bool RawSend(const char* text);
    // Appends "\n" to a non-empty text that ends in neither CR nor LF.
    static std::string WithLineEnd(const char* text);
    std::string ReadIdentityField(std::string& cache, const ee::TextField& field);

    // The worker's side.
    static std::uint32_t WorkerEntry(CTecInstrument* link);
    std::uint32_t PollLoop();
    void PollReadings();
    void DrainLines();
    void ServeMailbox();
    // The loop's first step, and its last on every path (a stop, a lost device, an exception).
    void OpenMailbox();
    void CloseMailbox();
    // Empties the request slots; called with m_mailboxLock held.
    void EmptyMailbox();
    bool ApplyMode(std::int32_t mode);
    // The owner's side of the mailbox, while the worker runs.
    std::string PostQuery(const std::string& text, std::uint32_t timeoutMs);
    bool PostCommand(const std::string& text, std::uint32_t timeoutMs);
    // Stops a running worker and waits for its thread, however long StopWorker waited.
    void EndWorker(std::uint32_t timeoutMs);

    std::atomic<std::int32_t>& DecimalsOf(Reading reading);
    std::atomic<float>& LatestOf(Reading reading);
    CSampleWindow& WindowOf(Reading reading);
    // Zeroes the latest readings and forgets the last cycle; the windows keep their samples.
    void ClearLatest();

    // Worker state.
    std::atomic<std::int32_t> m_mode{0};
    std::int32_t m_requestedMode = 0; // guarded by m_mailboxLock
    std::uint16_t m_readingSelection = kAllReadings;
    std::int32_t m_pollPeriodMs = 0;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_workerRunning{false};
    std::atomic<bool> m_firstCycleDone{false};
    std::atomic<float> m_ite{0.0F};
    std::atomic<float> m_v{0.0F};
    std::atomic<float> m_t{0.0F};
    std::atomic<float> m_r{0.0F};

    // Decimal places of the four readings, as the instrument last wrote them.
    std::atomic<std::int32_t> m_decimalsIte{1};
    std::atomic<std::int32_t> m_decimalsR{1};
    std::atomic<std::int32_t> m_decimalsT{1};
    std::atomic<std::int32_t> m_decimalsV{1};

    std::int32_t m_channel = -1;

    // Guarded by m_readingsLock.
    CSampleWindow m_iteWindow{kDefaultWindowCapacity};
    CSampleWindow m_vWindow{kDefaultWindowCapacity};
    CSampleWindow m_tWindow{kDefaultWindowCapacity};
    CSampleWindow m_rWindow{kDefaultWindowCapacity};
    CycleReadings m_lastCycle;
    std::deque<CycleReadings> m_keptCycles;              // the latest, oldest first
    std::array<GivenReadings, kReadings.size()> m_given; // in poll order

    // Mailbox, guarded by m_mailboxLock; an empty request slot holds nothing. Open only
    // while a worker's loop runs: a request it has not served when it ends is handed back,
    // and a new worker begins with empty slots.
    std::string m_queryRequest;
    std::string m_queryResponse;
    std::string m_commandRequest;
    std::int32_t m_queryTimeoutMs = 0;
    bool m_commandResult = false;
    bool m_queryServed = false;
    bool m_commandServed = false;
    bool m_mailboxOpen = false;
    // A SetMode posted to the worker and not yet made, and the request it replaced.
    bool m_modePosted = false;
    bool m_modeServed = false;
    std::int32_t m_modeBeforePost = 0;

    std::mutex m_mailboxLock;
    std::mutex m_readingsLock; // never held together with m_mailboxLock
    std::mutex m_errorLock;
    std::string m_workerError; // guarded by m_errorLock
    std::thread m_workerThread;

    static constexpr std::int32_t kDefaultWindowCapacity = 10;

    // One read request of at most ee::kReadChunk cells, as the block read sends it.
    bool ReadEeChunk(std::uint8_t* destination, std::int32_t count, std::int32_t address, std::int32_t bank);
    bool VerifyBank(std::span<const std::uint8_t> shadow, std::span<const bool> written, bool downloaded,
                    std::int32_t bank);

    // Between exchanges: a stop was asked for, or the device has gone (the same long
    // runs that the token stops end at a vanished device too).
    bool ExchangesEnd() const { return CancelRequested() || DeviceGone(); }

    const CancelToken* m_cancel = nullptr;
    std::atomic<std::int64_t> m_eeWritesSent{0};
    std::string m_eeProblem;
    bool m_eeWriteRefused = false;
    std::string m_foreignIdentity;

    // Which cells the last upload wrote, and which banks the last download read.
    std::array<bool, ee::kBank0Size> m_bank0Written{};
    std::array<bool, ee::kBank1Size> m_bank1Written{};
    bool m_bank0Downloaded = false;
    bool m_bank1Downloaded = false;
};

} // namespace molvex
