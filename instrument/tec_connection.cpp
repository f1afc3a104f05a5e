// Connection, identification and the command/query exchange.

#include <cstring>
#include <utility>

#include "instrument/command_set.h"
#include "instrument/ee_backup_text.h"
#include "instrument/tec_instrument.h"
#include "instrument/unit_identity.h"
#include "util/platform.h"

namespace molvex {
namespace {

// Limits only the wait inside StopWorker; the join that follows in EndWorker has no limit.
constexpr std::uint32_t kStopWorkerTimeoutMs = 5000;
constexpr int kIdentityTries = 6;
constexpr int kEquipmentTries = 6;

} // namespace

CTecInstrument::~CTecInstrument()
{
    // Nothing is sent to the instrument here; the port closes itself once the worker has gone.
    EndWorker(kStopWorkerTimeoutMs);
}

std::string CTecInstrument::WithLineEnd(const char* text)
{
    std::string copy(text);
    // "*IDN?" becomes "*IDN?\n"; ":TEC:T?\r\n" stays as it is, and so does an empty text.
    if (!copy.empty() && copy.back() != '\r' && copy.back() != '\n') {
        copy.push_back('\n');
    }
    return copy;
}

std::string CTecInstrument::Query(const char* text, std::uint32_t timeoutMs)
{
    const std::string line = WithLineEnd(text);
    // The worker may end just after this test; PostQuery then finds the mailbox closed and returns
    // an empty answer.
    if (m_workerRunning) {
        return PostQuery(line, timeoutMs);
    }
    return RawQuery(line.c_str(), static_cast<std::int32_t>(timeoutMs));
}

bool CTecInstrument::Command(const char* text, std::uint32_t timeoutMs)
{
    const std::string line = WithLineEnd(text);
    if (m_workerRunning) {
        return PostCommand(line, timeoutMs);
    }
    return RawSend(line.c_str());
}

std::string CTecInstrument::Query(TecCommand query)
{
    const CommandRow& row = RowOf(query);
    return Query(row.text, row.timeoutMs);
}

bool CTecInstrument::Command(TecCommand command)
{
    const CommandRow& row = RowOf(command);
    return Command(row.text, row.timeoutMs);
}

bool CTecInstrument::TerminalOffAndDrain()
{
    for (const TecCommand command : kTerminalOffTexts) {
        if (CancelRequested()) {
            return false;
        }
        Command(command);
    }
    // The first empty line ends the drain, so a quiet unit costs one read. ReadLine goes straight
    // to the port, past the mailbox, so no worker may be running here.
    for (int i = 0; i < kDrainLines && !ExchangesEnd(); ++i) {
        if (ReadLine(kDrainLineTimeoutMs).empty()) {
            break;
        }
    }
    return !CancelRequested();
}

void CTecInstrument::ResetAndReboot()
{
    Command(TecCommand::Reset);
    Command(TecCommand::Reboot);
}

std::string CTecInstrument::RawQuery(const char* text, std::int32_t timeoutMs)
{
    Purge();
    if (!RawSend(text)) {
        return {};
    }
    return ReadLine(timeoutMs);
}

bool CTecInstrument::RawSend(const char* text)
{
    Purge();
    // Any count but the full length gives false, and RawQuery then returns empty without waiting
    // for an answer.
    return WriteString(text) == static_cast<std::int32_t>(std::strlen(text));
}

bool CTecInstrument::Connect(std::int32_t portNumber, std::uint32_t baudRate)
{
    // Joins any worker of the previous link before the port is opened again.
    Disconnect();
    // Cleared here and not in Disconnect, so the answer that made a Connect fail can still be read
    // after the link is closed.
    m_foreignIdentity.clear();
    if (!Open(portNumber, baudRate)) {
        return false;
    }
    // A failure here leaves the port open, with any identity texts already read; the next
    // Disconnect or Connect clears both.
    return Identify();
}

void CTecInstrument::Disconnect()
{
    // Must come first: with the worker joined, the Local command goes straight to the port, and no
    // other thread is using it when it closes.
    EndWorker(kStopWorkerTimeoutMs);
    Command(TecCommand::Local);
    Close();
    m_mode = 0;
    {
        // Nothing posted to this link before now is sent later, to this unit or the next.
        const std::lock_guard lock(m_mailboxLock);
        EmptyMailbox();
        m_requestedMode = 0;
    }
    m_stopRequested = false;
    m_workerRunning = false;
    m_firstCycleDone = false;
    ClearLatest();
    for (const ReadingInfo& info : kReadings) {
        DecimalsOf(info.reading) = 1;
    }
    m_identity.clear();
    m_serialNumber.clear();
    m_version.clear();
    m_model.clear();
    m_build.clear();
    m_calDate.clear();
    // Below 1, so ReadingQuery adds no channel. The reading selection, the sample windows and the
    // settings images are not reset here.
    m_channel = -1;
}

bool CTecInstrument::Identify()
{
    // The answer is dropped; recognition rests on the identity queries alone.
    Query(TecCommand::TerminalOffAndError);

    std::string identity;
    bool recognised = false;
    // A wrong answer is retried just like silence, so one garbled line does not fail the
    // connection.
    for (int i = 0; i < kIdentityTries && !recognised && !ExchangesEnd(); ++i) {
        identity = Query(TecCommand::Identity);
        recognised = IsK410Identity(identity);
        if (!recognised && !identity.empty()) {
            m_foreignIdentity = identity;
        }
    }
    if (!recognised) {
        return false;
    }
    // An earlier try may have stored a garbled answer; after a success none must remain.
    m_foreignIdentity.clear();
    m_isPendrix = IsSecondBrandIdentity(identity);
    m_identity = identity;

    // A stop request ends the identification after the exchange under way.
    const std::pair<std::string*, TecCommand> identityTexts[] = {
        {&m_serialNumber, TecCommand::SerialNumber}, {&m_model, TecCommand::Model},
        {&m_version, TecCommand::Version},           {&m_build, TecCommand::Build},
        {&m_calDate, TecCommand::CalDate},
    };
    for (const auto& [text, query] : identityTexts) {
        if (CancelRequested()) {
            return false;
        }
        *text = Query(query);
    }

    // The readings themselves are not kept; the channel forms are the worker's.
    for (const ReadingInfo& info : kReadings) {
        if (CancelRequested()) {
            return false;
        }
        // Channel -1 gives the plain form, ":TEC:R?\r\n". An answer of "25.10" records 2 decimals,
        // a missing one 0.
        DecimalsOf(info.reading) = CountDecimals(Query(ReadingQuery(info, -1).c_str(), kExchangeTimeoutMs));
    }
    return true;
}

std::int32_t CTecInstrument::CountDecimals(const std::string& response)
{
    const auto point = response.find('.');
    if (point == std::string::npos) {
        return 0;
    }
    std::int32_t count = 0;
    // Stops at the first character that is no digit: "25.10\r" gives 2 and "1.5e3" gives 1.
    for (auto i = point + 1; i < response.size() && response[i] >= '0' && response[i] <= '9'; ++i) {
        ++count;
    }
    return count;
}

bool CTecInstrument::CheckEquipment(std::string* why)
{
    std::string lastAnswer;
    for (int i = 0; i < kEquipmentTries && !ExchangesEnd(); ++i) {
        const std::string reply = Query(TecCommand::Equipment);
        // Only the first character counts, so "5" and "512" both pass.
        if (!reply.empty() && reply[0] == '5') {
            return true;
        }
        // Keeps the last real answer, so that silence on later tries does not hide it from the
        // message in `why`.
        if (!reply.empty()) {
            lastAnswer = reply;
        }
    }
    if (why != nullptr) {
        const std::string asked = QuotedText(TecCommand::Equipment);
        *why = lastAnswer.empty()
                   ? "the unit did not answer " + asked
                   : "the unit answered " + asked + " with " + ee::QuoteText(lastAnswer) + ", not \"5...\"";
    }
    return false;
}

} // namespace molvex
