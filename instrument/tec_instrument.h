#pragma once
// The driver for the TEC controller: a serial port extended with the instrument's
// identity, its two EE settings images and the exchange every operation is built on.

#include "serial/cancel_token.h"
#include "serial/serial_port.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "instrument/ee_layout.h"

namespace molvex {

class CTecInstrument : public CSerialPort {
public:
    CTecInstrument() = default;
    ~CTecInstrument();

    // Long runs of exchanges (identification, equipment wait, block reads and writes,
    // read-back) look at `token` between exchanges and stop, failing, once it is raised;
    // the exchange under way always finishes. nullptr: never stopped.
    void SetCancelToken(const CancelToken* token) { m_cancel = token; }
    bool CancelRequested() const { return m_cancel != nullptr && m_cancel->Raised(); }
    // EE write texts sent since the link was made; a stopped run uses it to tell
    // whether the unit may hold a half-written state.
    std::int64_t EeWritesSent() const { return m_eeWritesSent; }

    // Connection and exchange.
    bool Connect(std::int32_t portNumber, std::uint32_t baudRate);
    void Disconnect();
    bool Identify();
    std::string Query(const char* text, std::uint32_t timeoutMs);
    bool Command(const char* text, std::uint32_t timeoutMs);
    std::string RawQuery(const char* text, std::int32_t timeoutMs);
    bool RawSend(const char* text);
    static std::int32_t CountDecimals(const std::string& response);

    // Waits for the instrument after the service command: true once "equip?" is answered "5...".
    bool CheckEquipment();

    // EE memory access.
    bool ReadEeBytes(std::int32_t address, std::int32_t bank, std::uint8_t* destination, std::int32_t count);
    bool WriteEeBytes(std::int32_t address, std::int32_t bank, const std::uint8_t* source, std::int32_t count);
    bool ReadEeBlock(std::uint8_t* destination, std::int32_t count, std::int32_t address, std::int32_t bank);
    // False when a write went unanswered: its shadow byte keeps the old value and nothing after it is sent.
    bool WriteEeBlock(const std::uint8_t* source, std::uint8_t* shadow, std::int32_t count, std::int32_t address,
                      std::int32_t bank);

    std::string GetSerialNumber();
    std::string GetModel();
    std::string GetCalDate();
    std::string GetVersion();
    std::string GetBuild();
    bool WriteSerialNumber(const std::string& text);
    bool WriteModel(const std::string& text);
    bool WriteCalDate(const std::string& text);

    // Settings images.
    bool DownloadSettings();
    // False when a write went unanswered; the bytes not yet written still differ from their shadows.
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

    // Worker state (the worker itself is not part of this tool yet).
    std::int32_t m_mode = 0;
    std::int32_t m_requestedMode = 0;
    std::uint16_t m_readingSelection = 0xFFFF;
    std::int32_t m_pollPeriodMs = 0;
    bool m_stopRequested = false;
    bool m_workerRunning = false;
    bool m_firstCycleDone = false;
    float m_ite = 0.0F;
    float m_v = 0.0F;
    float m_t = 0.0F;
    float m_r = 0.0F;

    // Identity texts, as the instrument answered them.
    std::string m_serialNumber;
    std::string m_version;
    std::string m_model;
    std::string m_build;
    std::string m_calDate;

    // Decimal places of the four readings.
    std::int32_t m_decimalsIte = 1;
    std::int32_t m_decimalsR = 1;
    std::int32_t m_decimalsT = 1;
    std::int32_t m_decimalsV = 1;

    // The identity fields as the accessors last read them, laid out as bank 1. One per
    // link, so that links on other threads never write into each other's record.
    std::array<std::uint8_t, ee::kBank1Size> m_bank1Scratch{};

    // The last successful identification named the second brand.
    bool m_isPendrix = false;

    std::int32_t m_channel = -1;

    // Mailbox of the polling worker.
    std::string m_queryRequest;
    std::string m_queryResponse;
    std::string m_commandRequest;
    std::int32_t m_queryTimeoutMs = 0;
    bool m_commandResult = false;

    // With no worker in this tool, reports at once that none runs.
    bool StopWorker(std::uint32_t timeoutMs);

private:
    // One read request of at most ee::kReadChunk cells, as the block read sends it.
    bool ReadEeChunk(std::uint8_t* destination, std::int32_t count, std::int32_t address, std::int32_t bank);
    bool VerifyBank(std::span<const std::uint8_t> shadow, std::span<const bool> written, bool downloaded,
                    std::int32_t bank);

    const CancelToken* m_cancel = nullptr;
    std::int64_t m_eeWritesSent = 0;

    // Which cells the last upload wrote, and which banks the last download read.
    std::array<bool, ee::kBank0Size> m_bank0Written{};
    std::array<bool, ee::kBank1Size> m_bank1Written{};
    bool m_bank0Downloaded = false;
    bool m_bank1Downloaded = false;

    // Appends "\n" to a non-empty text that ends in neither CR nor LF.
    static std::string WithLineEnd(const char* text);
    std::string ReadIdentityField(std::string& cache, const ee::TextField& field);
};

// Reads the first two characters of `text` as a base-16 number.
long HexPairToByte(const std::string& text);

} // namespace molvex
