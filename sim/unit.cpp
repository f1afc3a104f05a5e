/*
 * Plays the instrument's side of the conversation. Execute cuts a text at its semicolons,
 * RunCommand finds each command in one request table and checks the shape of its arguments, and a
 * handler then changes the unit's state or adds lines to the Outcome. Errors are remembered until
 * ERR? or *RST clears them. The count of EE writes steers when the unit falls silent or hangs up.
 * Nothing here locks; the serving loop calls in while holding the shared mutex.
 */
#include "sim/unit.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <span>

#include "instrument/ee_layout.h"
#include "util/hex_text.h"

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
    case kNoError:
        return "0,\"No error\"";
    case kSyntaxError:
        return "-102,\"Syntax error\"";
    case kMissingParameter:
        return "-109,\"Missing parameter\"";
    case kUndefinedHeader:
        return "-113,\"Undefined header\"";
    // Of the codes set in this file only kOutOfRange lands here; a new error number needs its own
    // case, or it is reported with this text.
    default:
        return std::to_string(code) + ",\"Data out of range\"";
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
    // from_chars takes a minus sign but no plus, so the plus is removed first.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    long long value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text must be used up: "12a" stops at the "a" and is refused.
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
    // from_chars ignores the locale, so a decimal point is read the same way in any program.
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
        // Catches too few and too many values in one test: "0,16" has no comma left at the second
        // value, and "0,16,1,5" still has one at the third.
        if (last != (comma == std::string_view::npos)) {
            return std::nullopt;
        }
        const auto value = ParseInteger(args.substr(0, comma));
        // The bound makes the cast below exact and leaves room to add two of the values in an int.
        if (!value || *value < -1'000'000 || *value > 1'000'000) {
            return std::nullopt;
        }
        values[i] = static_cast<int>(*value);
        args = last ? std::string_view{} : args.substr(comma + 1);
    }
    return values;
}

namespace ee = molvex::ee;

// How a reading moves: around a set point (or a fixed value), one step per query.
struct ReadingModel {
    std::string_view header;
    bool takesChannel;
    int setPoint; // index of the set point it follows; -1: `base`
    double base;
    double swing;
    int decimals;
    double finerBelow; // below this the unit changes range and writes one decimal more
};

// So low that no reading falls below it, which switches off the extra decimal.
constexpr double kNoRange = -1e300;
// The set point numbers are row indexes into kModeRows. A row's own position picks its counter in
// readingAsked_, which needs a slot for each row.
constexpr std::array<ReadingModel, 4> kReadingModels{{
    {":TEC:ITE?", false, 2, 0.0, 0.004, 3, kNoRange},
    {":TEC:R?", true, 1, 0.0, 0.02, 2, 10.0},
    {":TEC:T?", true, 0, 0.0, 0.05, 1, kNoRange},
    {":TEC:V?", false, -1, 1.2345, 0.0012, 4, kNoRange},
}};
// Multiplied by a model's swing, one entry per query, repeating after eight. With an ITE set point
// of 1.0 the readings go 1.000, 1.002, 1.004, 1.002, 1.000, 0.998, 0.996, 0.998.
constexpr std::array<double, 8> kSwingPattern{0.0, 0.5, 1.0, 0.5, 0.0, -0.5, -1.0, -0.5};

// The control modes, each with its commands; a mode's set point has the row's index.
struct ModeRow {
    std::string_view name;
    std::string_view modeCommand;
    std::string_view setPointCommand;
    std::string_view setPointQuery;
};

// The order matters: mode_ and setPoints_ are indexed by row, so kFactorySetPoints and the set
// point numbers in kReadingModels must follow any reordering.
constexpr std::array<ModeRow, 3> kModeRows{{
    {"T", ":TEC:MODE:T", ":TEC:T", ":TEC:SET:T?"},
    {"R", ":TEC:MODE:R", ":TEC:R", ":TEC:SET:R?"},
    {"ITE", ":TEC:MODE:ITE", ":TEC:I", ":TEC:SET:ITE?"},
}};

std::size_t ModeRowIndex(std::string_view header)
{
    for (std::size_t i = 0; i < kModeRows.size(); ++i) {
        const ModeRow& row = kModeRows[i];
        if (header == row.modeCommand || header == row.setPointCommand || header == row.setPointQuery) {
            return i;
        }
    }
    return 0; // the request table only routes these headers here
}

// "%.*f" with a decimal point whatever the locale: the simulator also runs inside
// programs whose locale writes a decimal comma.
std::string Fixed(double value, int decimals)
{
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // A value too long for the buffer, such as 1e300 with its 301 digits, gives an empty text.
    return ec == std::errc{} ? std::string(buffer, end) : std::string();
}

} // namespace

Unit::Unit(EeImage ee) : ee_(std::move(ee)) {}

// With silentAfterWrites at 1, a first text holding a good write and then ERR? still gets its ERR?
// answer, because writesBeforeText_ is 0 throughout. The next text starts at 1 and gets nothing.
bool Unit::Answering(const SimOptions& options) const
{
    if (options.silent) {
        return false;
    }
    // Judged by the writes before this text: the text holding the last write is answered in full.
    return options.silentAfterWrites < 0 || writesBeforeText_ < options.silentAfterWrites;
}

// Uses the running count, unlike Answering, so it can become true in the middle of a text. A limit
// of 0 is due before any write, and a negative one never is.
bool Unit::HangUpDue(const SimOptions& options) const
{
    return options.hangupAfterWrites >= 0 && eeWrites_ >= options.hangupAfterWrites;
}

Unit::Outcome Unit::Execute(std::string_view text, const SimOptions& options)
{
    Outcome out;
    // Taken once per text and before any command runs, since Answering must not see the writes
    // this text makes.
    writesBeforeText_ = eeWrites_;
    while (true) {
        const std::size_t semicolon = text.find(';');
        const std::string_view command = Trim(text.substr(0, semicolon));
        // Empty commands are passed over without an error, so "SN?;;ERR?" runs two commands.
        if (!command.empty()) {
            RunCommand(command, options, out);
        }
        // A hang-up abandons the commands still to come, and the serving loop then discards the
        // lines already gathered.
        if (out.hangUp || semicolon == std::string_view::npos) {
            break;
        }
        text.remove_prefix(semicolon + 1);
    }
    return out;
}

// Silence is applied here and nowhere else but in ReadingQuery, so a silent unit still runs
// commands, stores EE writes and sets errors. Handlers must answer through this method to respect
// it.
void Unit::Reply(std::string line, const SimOptions& options, Outcome& out) const
{
    if (Answering(options)) {
        out.lines.push_back(std::move(line));
    }
}

std::string Unit::EeText(int address, int width) const
{
    // Identity texts are read from bank 1 at each query, so a !!WRITE to their cells shows in the
    // next answer.
    const std::span<const std::uint8_t> bank1(ee_.banks[1]);
    return std::string(molvex::ee::GetText(bank1, {1, address, width}));
}

const std::vector<Unit::Request>& Unit::Requests()
{
    // Every text the unit understands: its header, how its arguments look, what it does.
    static const std::vector<Request> requests = [] {
        // Headers are compared whole with an upper-cased command, so an entry written in lower
        // case would never be found.
        std::vector<Request> r = {
            {"*IDN?", Args::None, &Unit::Identity},       {"SN?", Args::None, &Unit::IdentityField},
            {"MODEL?", Args::None, &Unit::IdentityField}, {"CALDATE?", Args::None, &Unit::IdentityField},
            {"VER?", Args::None, &Unit::Version},         {"BUILD?", Args::None, &Unit::Build},
            {"ERR?", Args::None, &Unit::ErrorQuery},      {":TEC:MODE?", Args::None, &Unit::ModeQuery},
            {"TERMINAL", Args::Free, &Unit::Terminal},    {"DAC", Args::Free, &Unit::Dac},
            {"EQUIP?", Args::None, &Unit::Equipment},     {"!!READ", Args::Free, &Unit::ReadCells},
            {"!!WRITE", Args::Free, &Unit::WriteCells},   {"*RST", Args::None, &Unit::Reset},
            {"!!REBOOT", Args::None, &Unit::Reboot},      {"LOCAL", Args::None, &Unit::Local},
        };
        // Readings and modes add their requests from their own tables, so a new row there is
        // routed without an entry above.
        for (const ReadingModel& model : kReadingModels) {
            r.push_back({model.header, model.takesChannel ? Args::Channel : Args::None, &Unit::ReadingQuery});
        }
        for (const ModeRow& row : kModeRows) {
            r.push_back({row.modeCommand, Args::None, &Unit::ModeCommand});
            r.push_back({row.setPointCommand, Args::Number, &Unit::SetPointCommand});
            r.push_back({row.setPointQuery, Args::None, &Unit::SetPointQuery});
        }
        return r;
    }();
    return requests;
}

// Only the header is upper-cased; ":tec:r 10.5" becomes header ":TEC:R" with arguments "10.5".
// Arguments of the wrong shape set an error and the handler is not called, so handlers can rely on
// the shape their table entry names.
void Unit::RunCommand(std::string_view command, const SimOptions& options, Outcome& out)
{
    const std::size_t space = command.find_first_of(" \t");
    const std::string header = Upper(command.substr(0, space));
    const std::string_view args = space == std::string_view::npos ? std::string_view{} : Trim(command.substr(space));

    const auto& requests = Requests();
    const auto request =
        std::find_if(requests.begin(), requests.end(), [&](const Request& r) { return r.header == header; });
    if (request == requests.end()) {
        // No line goes out for an unknown command; the tool learns of it only by asking ERR?.
        SetError(kUndefinedHeader);
        return;
    }
    switch (request->args) {
    case Args::None:
        if (!args.empty()) {
            SetError(kSyntaxError);
            return;
        }
        break;
    case Args::Channel:
        // The channel may be left out, but if given it must be an integer.
        if (!args.empty() && !ParseInteger(args)) {
            SetError(kSyntaxError);
            return;
        }
        break;
    case Args::Number:
        if (!ParseNumber(args)) {
            // ":TEC:T" alone gives -109, while ":TEC:T abc" gives -102.
            SetError(args.empty() ? kMissingParameter : kSyntaxError);
            return;
        }
        break;
    // The handler checks these arguments itself.
    case Args::Free:
        break;
    }
    (this->*request->handle)(Call{request->header, args, options, out});
}

void Unit::Identity(const Call& call)
{
    std::string idn = call.options.idnText;
    // A given idnText replaces the whole answer; otherwise the serial number comes from the EE
    // cells.
    if (idn.empty()) {
        idn = std::string(call.options.secondBrand ? "Pendrix" : "Molvex") + " Instruments,K410," +
              EeText(ee::kSerialNumber.address, ee::kSerialNumber.width) + "," + call.options.versionText;
    }
    Reply(std::move(idn), call.options, call.out);
}

void Unit::IdentityField(const Call& call)
{
    // The last branch stands for CALDATE?, the only other header routed here.
    const ee::TextField& field = call.header == "SN?"      ? ee::kSerialNumber
                                 : call.header == "MODEL?" ? ee::kModel
                                                           : ee::kCalDate;
    Reply(EeText(field.address, field.width), call.options, call.out);
}

void Unit::Version(const Call& call)
{
    Reply(call.options.versionText, call.options, call.out);
}

void Unit::Build(const Call& call)
{
    Reply(call.options.buildText, call.options, call.out);
}

void Unit::ErrorQuery(const Call& call)
{
    Reply(ErrorLine(error_), call.options, call.out);
    // Cleared even when Reply held the line back, so an error asked for during silence is gone
    // afterwards.
    error_ = kNoError;
}

void Unit::ReadingQuery(const Call& call)
{
    // Every channel reads alike here.
    const auto model = std::find_if(std::begin(kReadingModels), std::end(kReadingModels),
                                    [&](const ReadingModel& m) { return m.header == call.header; });
    // The search cannot fail, because the requests routed here are built from this same table.
    const auto index = static_cast<std::size_t>(model - std::begin(kReadingModels));
    // Counted before the checks below, so a reading moves on in its pattern even when the query
    // gets no answer.
    const int asked = readingAsked_[index]++;
    const int silentAfter = call.options.silentReadingsAfter;
    // One count covers all the reading headers together, and it runs only while the option is on.
    // With the option at 3 the queries numbered 0, 1 and 2 are answered and the fourth is not.
    if (silentAfter >= 0 && readingQueries_++ >= silentAfter) {
        return;
    }
    if (call.options.readingText) {
        Reply(*call.options.readingText, call.options, call.out);
        return;
    }
    const double base =
        model->setPoint >= 0 ? setPoints_[static_cast<std::size_t>(model->setPoint)].value : model->base;
    const double value = base + model->swing * kSwingPattern[static_cast<std::size_t>(asked) % kSwingPattern.size()];
    // With the R set point at 10, the second query gives 10.01 in two decimals. The sixth gives
    // 9.99, which is below finerBelow, so it is written "9.990".
    const int decimals = model->decimals + (value < model->finerBelow ? 1 : 0);
    Reply(Fixed(value, decimals), call.options, call.out);
}

void Unit::SetPointQuery(const Call& call)
{
    const SetPoint& point = setPoints_[ModeRowIndex(call.header)];
    // The offset shifts only what is reported; the stored value, which the readings follow, stays
    // as it was set.
    Reply(Fixed(point.value + call.options.setPointOffset, point.decimals), call.options, call.out);
}

void Unit::ModeQuery(const Call& call)
{
    // kNoMode stands for no row, so it must be caught before the table is indexed.
    const std::string_view name = mode_ == kNoMode ? "NONE" : kModeRows[static_cast<std::size_t>(mode_)].name;
    Reply(std::string(name), call.options, call.out);
}

void Unit::ModeCommand(const Call& call)
{
    // Set points are kept per mode, so switching leaves them all as they were.
    mode_ = static_cast<int>(ModeRowIndex(call.header));
}

void Unit::SetPointCommand(const Call& call)
{
    // Kept in the decimals it was given, as the unit reports it back that way.
    const std::size_t point = call.args.find('.');
    int decimals = 0;
    // Counts the digits straight after the point: "25.50" gives 2 and is reported as "25.50", "25"
    // gives 0, and "1.5e1" stops at the "e" and is reported as "15.0".
    for (std::size_t i = point == std::string_view::npos ? call.args.size() : point + 1;
         i < call.args.size() && std::isdigit(static_cast<unsigned char>(call.args[i])) != 0; ++i) {
        ++decimals;
    }
    // The dereference relies on RunCommand having parsed the same text under Args::Number. The set
    // point belongs to the command's own row, whichever mode is active.
    setPoints_[ModeRowIndex(call.header)] = {*ParseNumber(call.args), decimals};
}

void Unit::Terminal(const Call& call)
{
    const std::string state = Upper(call.args);
    if (state != "OFF" && state != "ON") {
        SetError(kSyntaxError);
        return;
    }
    // Left-over terminal output the tool has to drain.
    if (state == "OFF") {
        // These lines come ahead of replies to later commands in the same text; a count of 0 or
        // less sends none.
        for (int i = 1; i <= call.options.strayLinesAfterTerminalOff; ++i) {
            Reply("STRAY " + std::to_string(i), call.options, call.out);
        }
    }
}

void Unit::Dac(const Call& call)
{
    if (call.args.empty()) {
        SetError(kMissingParameter);
        return;
    }
    // Only the first field is compared, so "99" and "99,1" do the same. Each one restarts the busy
    // count that Equipment goes by.
    if (Trim(call.args.substr(0, call.args.find(','))) == "99") {
        service_ = true;
        notReadyAnswers_ = 0;
    }
}

void Unit::Equipment(const Call& call)
{
    // With equipReadyAfter at 2, two queries after DAC 99 answer busy and the third ready. The
    // count grows only on busy answers, so ready then holds until the next DAC 99. A negative
    // setting never becomes ready.
    const bool ready = call.options.equipReadyAfter >= 0 && notReadyAnswers_ >= call.options.equipReadyAfter;
    if (ready) {
        Reply("5,READY", call.options, call.out);
    } else {
        ++notReadyAnswers_;
        Reply("0,BUSY", call.options, call.out);
    }
}

void Unit::Reset(const Call& /*call*/)
{
    // EE cells and the write count are left alone, so limits set on the number of writes keep
    // running across a reset.
    mode_ = kNoMode;
    setPoints_ = kFactorySetPoints;
    error_ = kNoError;
}

void Unit::Reboot(const Call& /*call*/)
{
    service_ = false;
}

void Unit::Local(const Call& /*call*/)
{
    // Front panel back in charge; nothing to model.
}

void Unit::ReadCells(const Call& call)
{
    const std::string_view args = call.args;
    const SimOptions& options = call.options;
    Outcome& out = call.out;
    // Refused reads count too, so wrongLengthReadIndex is a position among all !!READ commands,
    // starting at 0.
    const int index = eeReads_++;
    const auto triple = ParseTriple(args);
    if (!triple) {
        SetError(kMissingParameter);
        // A failed read answers with a line as well as setting the error, while a failed write
        // only sets the error.
        Reply("ERR " + std::to_string(kMissingParameter), options, out);
        return;
    }
    const auto [address, count, bank] = *triple;
    // The casts and the indexing below depend on this check coming first.
    if (!ee_.ValidRange(bank, address, count)) {
        SetError(kOutOfRange);
        Reply("ERR " + std::to_string(kOutOfRange), options, out);
        return;
    }
    std::string line;
    line.reserve(static_cast<std::size_t>(count) * 2 + 8);
    const auto& cells = ee_.banks[static_cast<std::size_t>(bank)];
    for (int i = 0; i < count; ++i) {
        const unsigned value = cells[static_cast<std::size_t>(address + i)];
        // Two digits per cell, high half first: 0x3C passes 3 here. The next call passes the whole
        // value and relies on HexDigitChar using its low four bits.
        line += molvex::util::HexDigitChar(value >> 4U);
        line += molvex::util::HexDigitChar(value);
    }
    // Spoils the length of this one answer: a delta of 1 adds a single "0", half a cell, and -3
    // cuts the last three digits.
    if (index == options.wrongLengthReadIndex) {
        if (options.wrongLengthDelta > 0) {
            line.append(static_cast<std::size_t>(options.wrongLengthDelta), '0');
        } else {
            // Never cuts more than the line holds. Widening to long before negating lets even the
            // lowest int be negated where long is the wider type.
            const auto drop =
                std::min(line.size(), static_cast<std::size_t>(-static_cast<long>(options.wrongLengthDelta)));
            line.resize(line.size() - drop);
        }
    }
    Reply(std::move(line), options, out);
}

void Unit::WriteCells(const Call& call)
{
    const std::string_view args = call.args;
    Outcome& out = call.out;
    const auto triple = ParseTriple(args);
    if (!triple) {
        SetError(kMissingParameter);
        return;
    }
    const auto [address, value, bank] = *triple;
    // A refused write gives the same error as a bad address or value, and it neither counts as a
    // write nor causes a save.
    if (!ee_.ValidRange(bank, address, 1) || value < 0 || value > 255 || call.options.refuseWrites) {
        SetError(kOutOfRange);
        return;
    }
    ee_.banks[static_cast<std::size_t>(bank)][static_cast<std::size_t>(address)] = static_cast<std::uint8_t>(value);
    ++eeWrites_;
    // The serving loop saves once after the whole text, and does so before acting on a hang-up, so
    // the last write still reaches the EE file.
    out.eeChanged = true;
    // Checked after the count goes up: with hangupAfterWrites at 3 the third write is stored and
    // then the unit hangs up.
    if (HangUpDue(call.options)) {
        out.hangUp = true;
    }
}

} // namespace k410sim
