#include "sim/unit.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <span>

#include "instrument/ee_layout.h"

namespace k410sim {

namespace {

// Error numbers in the usual instrument style; ERR? reports the last one and clears it.
constexpr int kNoError = 0;
constexpr int kSyntaxError = -102;
constexpr int kMissingParameter = -109;
constexpr int kUndefinedHeader = -113;
constexpr int kOutOfRange = -222;

std::string ErrorLine(int code)
{
    switch (code) {
    case kNoError: return "0,\"No error\"";
    case kSyntaxError: return "-102,\"Syntax error\"";
    case kMissingParameter: return "-109,\"Missing parameter\"";
    case kUndefinedHeader: return "-113,\"Undefined header\"";
    default: return std::to_string(code) + ",\"Data out of range\"";
    }
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

std::string Upper(std::string_view s)
{
    std::string u(s);
    for (char& c : u) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return u;
}

std::optional<long long> ParseInteger(std::string_view s)
{
    s = Trim(s);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    long long value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> ParseNumber(std::string_view s)
{
    s = Trim(s);
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

// "a, n, b" -> three integers that fit an int; spaces around each are free.
std::optional<std::array<int, 3>> ParseTriple(std::string_view args)
{
    std::array<int, 3> values{};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::size_t comma = args.find(',');
        const bool last = i + 1 == values.size();
        if (last != (comma == std::string_view::npos)) {
            return std::nullopt;
        }
        const auto value = ParseInteger(args.substr(0, comma));
        if (!value || *value < -1'000'000 || *value > 1'000'000) {
            return std::nullopt;
        }
        values[i] = static_cast<int>(*value);
        args = last ? std::string_view{} : args.substr(comma + 1);
    }
    return values;
}

// "%.*f" with a decimal point whatever the locale: the simulator also runs inside
// programs whose locale writes a decimal comma.
std::string Fixed(double value, int decimals)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return ec == std::errc{} ? std::string(buffer, end) : std::string();
}

} // namespace

Unit::Unit(EeImage ee) : ee_(std::move(ee)) {}

bool Unit::Answering(const SimOptions& options) const
{
    if (options.silent) {
        return false;
    }
    // Judged by the writes before this text: the text holding the last write is answered in full.
    return options.silentAfterWrites < 0 || writesBeforeText_ < options.silentAfterWrites;
}

bool Unit::HangUpDue(const SimOptions& options) const
{
    return options.hangupAfterWrites >= 0 && eeWrites_ >= options.hangupAfterWrites;
}

Unit::Outcome Unit::Execute(std::string_view text, const SimOptions& options)
{
    Outcome out;
    writesBeforeText_ = eeWrites_;
    while (true) {
        const std::size_t semicolon = text.find(';');
        const std::string_view command = Trim(text.substr(0, semicolon));
        if (!command.empty()) {
            RunCommand(command, options, out);
        }
        if (out.hangUp || semicolon == std::string_view::npos) {
            break;
        }
        text.remove_prefix(semicolon + 1);
    }
    return out;
}

void Unit::Reply(std::string line, const SimOptions& options, Outcome& out) const
{
    if (Answering(options)) {
        out.lines.push_back(std::move(line));
    }
}

std::string Unit::EeText(int address, int width) const
{
    const std::span<const std::uint8_t> bank1(ee_.banks[1]);
    return std::string(molvex::ee::GetText(bank1, {1, address, width}));
}

void Unit::RunCommand(std::string_view command, const SimOptions& options, Outcome& out)
{
    const std::size_t space = command.find_first_of(" \t");
    const std::string header = Upper(command.substr(0, space));
    const std::string_view args = space == std::string_view::npos ? std::string_view{} : Trim(command.substr(space));

    namespace ee = molvex::ee;
    if (header == "*IDN?") {
        std::string idn = options.idnText;
        if (idn.empty()) {
            idn = std::string(options.secondBrand ? "Pendrix" : "Molvex") + " Instruments,K410," +
                  EeText(ee::kSerialNumber.address, ee::kSerialNumber.width) + "," + options.versionText;
        }
        Reply(std::move(idn), options, out);
    } else if (header == "SN?") {
        Reply(EeText(ee::kSerialNumber.address, ee::kSerialNumber.width), options, out);
    } else if (header == "MODEL?") {
        Reply(EeText(ee::kModel.address, ee::kModel.width), options, out);
    } else if (header == "CALDATE?") {
        Reply(EeText(ee::kCalDate.address, ee::kCalDate.width), options, out);
    } else if (header == "VER?") {
        Reply(options.versionText, options, out);
    } else if (header == "BUILD?") {
        Reply(options.buildText, options, out);
    } else if (header == "ERR?") {
        Reply(ErrorLine(error_), options, out);
        error_ = kNoError;
    } else if (header == ":TEC:ITE?" || header == ":TEC:V?" || header == ":TEC:R?" || header == ":TEC:T?") {
        // R and T may name a channel; every channel reads alike here.
        if (!args.empty() && (header == ":TEC:ITE?" || header == ":TEC:V?" || !ParseInteger(args))) {
            SetError(kSyntaxError);
            return;
        }
        // Each reading has its own number of decimals, as the real unit's do.
        if (header == ":TEC:ITE?") {
            Reply(Fixed(setIte_, 3), options, out);
        } else if (header == ":TEC:R?") {
            Reply(Fixed(setR_, 2), options, out);
        } else if (header == ":TEC:T?") {
            Reply(Fixed(setT_, 1), options, out);
        } else {
            Reply("1.2345", options, out);
        }
    } else if (header == ":TEC:SET:T?") {
        Reply(Fixed(setT_, 5), options, out);
    } else if (header == ":TEC:SET:R?") {
        Reply(Fixed(setR_, 5), options, out);
    } else if (header == ":TEC:SET:ITE?") {
        Reply(Fixed(setIte_, 3), options, out);
    } else if (header == ":TEC:MODE?") {
        Reply(mode_ == Mode::T ? "T" : mode_ == Mode::R ? "R" : mode_ == Mode::Ite ? "ITE" : "NONE", options, out);
    } else if (header == ":TEC:MODE:T") {
        mode_ = Mode::T;
    } else if (header == ":TEC:MODE:R") {
        mode_ = Mode::R;
    } else if (header == ":TEC:MODE:ITE") {
        mode_ = Mode::Ite;
    } else if (header == ":TEC:T" || header == ":TEC:R" || header == ":TEC:I") {
        const auto value = ParseNumber(args);
        if (!value) {
            SetError(args.empty() ? kMissingParameter : kSyntaxError);
            return;
        }
        (header == ":TEC:T" ? setT_ : header == ":TEC:R" ? setR_ : setIte_) = *value;
    } else if (header == "TERMINAL") {
        const std::string state = Upper(args);
        if (state != "OFF" && state != "ON") {
            SetError(kSyntaxError);
            return;
        }
        // Left-over terminal output the tool has to drain.
        if (state == "OFF") {
            for (int i = 1; i <= options.strayLinesAfterTerminalOff; ++i) {
                Reply("STRAY " + std::to_string(i), options, out);
            }
        }
    } else if (header == "DAC") {
        if (Trim(args).empty()) {
            SetError(kMissingParameter);
            return;
        }
        if (Trim(args.substr(0, args.find(','))) == "99") {
            service_ = true;
            notReadyAnswers_ = 0;
        }
    } else if (header == "EQUIP?") {
        const bool ready = options.equipReadyAfter >= 0 && notReadyAnswers_ >= options.equipReadyAfter;
        if (ready) {
            Reply("5,READY", options, out);
        } else {
            ++notReadyAnswers_;
            Reply("0,BUSY", options, out);
        }
    } else if (header == "!!READ") {
        ReadCells(args, options, out);
    } else if (header == "!!WRITE") {
        WriteCells(args, out);
        if (HangUpDue(options)) {
            out.hangUp = true;
        }
    } else if (header == "*RST") {
        mode_ = Mode::None;
        setT_ = 25.0;
        setR_ = 10.0;
        setIte_ = 0.125;
        error_ = kNoError;
    } else if (header == "!!REBOOT") {
        service_ = false;
    } else if (header == "LOCAL") {
        // Front panel back in charge; nothing to model.
    } else {
        SetError(kUndefinedHeader);
    }
}

void Unit::ReadCells(std::string_view args, const SimOptions& options, Outcome& out)
{
    const int index = eeReads_++;
    const auto triple = ParseTriple(args);
    if (!triple) {
        SetError(kMissingParameter);
        Reply("ERR " + std::to_string(kMissingParameter), options, out);
        return;
    }
    const auto [address, count, bank] = *triple;
    if (!ee_.ValidRange(bank, address, count)) {
        SetError(kOutOfRange);
        Reply("ERR " + std::to_string(kOutOfRange), options, out);
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string line;
    line.reserve(static_cast<std::size_t>(count) * 2 + 8);
    const auto& cells = ee_.banks[static_cast<std::size_t>(bank)];
    for (int i = 0; i < count; ++i) {
        const unsigned value = cells[static_cast<std::size_t>(address + i)];
        line += kHex[value >> 4U];
        line += kHex[value & 0xFU];
    }
    if (index == options.wrongLengthReadIndex) {
        if (options.wrongLengthDelta > 0) {
            line.append(static_cast<std::size_t>(options.wrongLengthDelta), '0');
        } else {
            const auto drop = std::min(line.size(), static_cast<std::size_t>(-static_cast<long>(options.wrongLengthDelta)));
            line.resize(line.size() - drop);
        }
    }
    Reply(std::move(line), options, out);
}

void Unit::WriteCells(std::string_view args, Outcome& out)
{
    const auto triple = ParseTriple(args);
    if (!triple) {
        SetError(kMissingParameter);
        return;
    }
    const auto [address, value, bank] = *triple;
    if (!ee_.ValidRange(bank, address, 1) || value < 0 || value > 255) {
        SetError(kOutOfRange);
        return;
    }
    ee_.banks[static_cast<std::size_t>(bank)][static_cast<std::size_t>(address)] = static_cast<std::uint8_t>(value);
    ++eeWrites_;
    out.eeChanged = true;
}

} // namespace k410sim
