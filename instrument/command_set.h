#pragma once
// Every text the tool sends the unit, with the time-out it is sent with: the fixed texts
// as one table, the EE requests as their forms. The readings' and the modes' texts are in
// tec_commands.h, beside the types the link's header needs. Only the files that send a
// text include this one, so that a new row rebuilds them alone.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace molvex {

// One exchange's wait for its answer line; a command, which reads none, waits this long
// for the worker to carry it while one runs.
inline constexpr std::uint32_t kExchangeTimeoutMs = 1500;

// The fixed texts, by what the tool does with them.
enum class TecCommand : std::uint8_t {
    Wake, // ends whatever the unit had half-received
    TerminalOff,
    TerminalOffAndError, // the identification's opening, in one text
    Identity,
    SerialNumber,
    Model,
    Version,
    Build,
    CalDate,
    Equipment,     // "5..." once the unit is ready after the service command
    ErrorQuery,    // the pre-flight check's
    FirmwareQuery, // the pre-flight check's version query
    ServiceState,
    Reset,
    Reboot,
    Local, // the front panel back in charge
};

struct CommandRow {
    TecCommand command;
    const char* text; // as sent, its line end included
    bool answered;    // a query: the unit answers it with one line
    std::uint32_t timeoutMs;
};

// One row per command, in the order of the enumeration.
inline constexpr auto kCommandSet = std::to_array<CommandRow>({
    {TecCommand::Wake, "\r\n", false, kExchangeTimeoutMs},
    {TecCommand::TerminalOff, "TERMINAL OFF\r\n", false, kExchangeTimeoutMs},
    {TecCommand::TerminalOffAndError, "\r\nTERMINAL OFF;ERR?\r\n", true, kExchangeTimeoutMs},
    {TecCommand::Identity, "*IDN?\r\n", true, kExchangeTimeoutMs},
    {TecCommand::SerialNumber, "SN?\n", true, kExchangeTimeoutMs},
    {TecCommand::Model, "MODEL?\n", true, kExchangeTimeoutMs},
    {TecCommand::Version, "VER?\n", true, kExchangeTimeoutMs},
    {TecCommand::Build, "BUILD?\n", true, kExchangeTimeoutMs},
    {TecCommand::CalDate, "CALDATE?\n", true, kExchangeTimeoutMs},
    {TecCommand::Equipment, "equip?\r\n", true, kExchangeTimeoutMs},
    {TecCommand::ErrorQuery, "ERR?\r\n", true, kExchangeTimeoutMs},
    {TecCommand::FirmwareQuery, "VER?\r\n", true, kExchangeTimeoutMs},
    {TecCommand::ServiceState, "DAC 99,0\r\n", false, kExchangeTimeoutMs},
    {TecCommand::Reset, "*RST\r\n", false, kExchangeTimeoutMs},
    {TecCommand::Reboot, "!!REBOOT\r\n", false, kExchangeTimeoutMs},
    {TecCommand::Local, "LOCAL\r\n", false, kExchangeTimeoutMs},
});

const CommandRow& RowOf(TecCommand command);

// Turning the terminal off, in this order: the owner's drain and the worker's start both send it.
inline constexpr std::array<TecCommand, 2> kTerminalOffTexts{TecCommand::Wake, TecCommand::TerminalOff};

// The text without its line ends: DAC 99,0.
std::string_view ShownText(TecCommand command);
// The text as a message quotes it: "DAC 99,0", in its double quotes.
std::string QuotedText(TecCommand command);

// The owner's drain after the terminal is turned off: at most this many lines, each
// given this long to come.
inline constexpr int kDrainLines = 10;
inline constexpr std::int32_t kDrainLineTimeoutMs = 100;

// The EE requests: addresses, counts and values in decimal, the bank as BankNumber.
// 1 for any bank but 0.
std::int32_t BankNumber(std::int32_t bank);
std::string ReadCellsText(std::int32_t address, std::int32_t count, std::int32_t bank);
std::string WriteCellText(std::int32_t address, std::uint8_t value, std::int32_t bank);
// The error query makes the unit answer once the cell is written.
std::string WriteCellAndAskText(std::int32_t address, std::uint8_t value, std::int32_t bank);

inline constexpr std::uint32_t kCellsReadTimeoutMs = 1500;       // one read of a few cells
inline constexpr std::uint32_t kChunkReadTimeoutMs = 2000;       // one chunk of a block read
inline constexpr std::uint32_t kCellWriteTimeoutMs = 1500;       // a write without an answer
inline constexpr std::uint32_t kCellWriteAndAskTimeoutMs = 1000; // a block write's answered write

} // namespace molvex
