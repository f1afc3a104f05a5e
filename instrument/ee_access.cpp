// The EE memory protocol: reading runs of cells as hexadecimal text, writing single
// cells, and the identity fields kept in bank 1.

#include <charconv>
#include <optional>

#include "instrument/command_set.h"
#include "instrument/ee_reply.h"
#include "instrument/tec_instrument.h"
#include "util/text_cleanup.h"

namespace molvex {

namespace {

// The bank goes through BankNumber, so a message names the bank the request really carried: bank 5
// shows as bank 1.
std::string Place(std::int32_t bank, std::int32_t address)
{
    return "bank " + std::to_string(BankNumber(bank)) + " address " + std::to_string(address);
}

// The error query's answer leads with the unit's error number ("0,\"No error\"",
// "-222,\"Data out of range\""): anything but a 0 there, or no number at all, means the
// write cannot be taken as stored.
bool AnswerReportsNoError(std::string_view answer)
{
    // std::from_chars skips no white space and takes no leading plus sign, so both are removed by
    // hand; "+0,..." then reads as 0.
    while (!answer.empty() && (answer.front() == ' ' || answer.front() == '\t')) {
        answer.remove_prefix(1);
    }
    if (!answer.empty() && answer.front() == '+') {
        answer.remove_prefix(1);
    }
    long code = 0;
    const auto [end, ec] = std::from_chars(answer.data(), answer.data() + answer.size(), code);
    // The error code covers an answer with no digits as well as a number too large for a long.
    if (ec != std::errc{} || code != 0) {
        return false;
    }
    // The number must end at a separator or at the end of the answer, so "0.5" or "0x1" does not
    // pass as error number 0.
    const std::string_view rest = answer.substr(static_cast<std::size_t>(end - answer.data()));
    return rest.empty() || rest.front() == ',' || rest.front() == ' ' || rest.front() == '\t';
}

} // namespace

bool CTecInstrument::ReadEeBytes(std::int32_t address, std::int32_t bank, std::uint8_t* destination, std::int32_t count)
{
    const std::string request = ReadCellsText(address, count, bank);
    const std::string reply = Query(request.c_str(), kCellsReadTimeoutMs);
    // A negative count would turn into a huge span size in the cast below.
    if (count < 0) {
        return false;
    }
    return DecodeEeReply(reply, {destination, static_cast<std::size_t>(count)});
}

// Writes text up to and including its first zero byte, or count cells if none comes first. "AB" in
// a wider field takes three writes: A, B and the zero; cells after that keep their old content. No
// answer is read, so the result does not tell whether a cell was stored; WriteEeBlock asks the
// unit after each write.
bool CTecInstrument::WriteEeBytes(std::int32_t address, std::int32_t bank, const std::uint8_t* source,
                                  std::int32_t count)
{
    for (std::int32_t i = 0; i < count; ++i) {
        const std::string request = WriteCellText(address + i, source[i], bank);
        ++m_eeWritesSent;
        Command(request.c_str(), kCellWriteTimeoutMs);
        if (source[i] == 0) {
            break;
        }
    }
    return true;
}

// Splits the run into requests of at most ee::kReadChunk cells: a count of kReadChunk + 5 takes
// two, the second for 5 cells at address + kReadChunk. A failure stops the run at that chunk, and
// the chunks before it are already in the destination, so the content counts only when the result
// is true.
bool CTecInstrument::ReadEeBlock(std::uint8_t* destination, std::int32_t count, std::int32_t address, std::int32_t bank)
{
    for (std::int32_t offset = 0; offset < count;) {
        // Asked before each chunk, so a long read can stop between two exchanges.
        if (ExchangesEnd()) {
            return false;
        }
        const std::int32_t chunk = count - offset <= ee::kReadChunk ? count - offset : ee::kReadChunk;
        if (!ReadEeChunk(destination + offset, chunk, address + offset, bank)) {
            return false;
        }
        offset += chunk;
    }
    return true;
}

bool CTecInstrument::ReadEeChunk(std::uint8_t* destination, std::int32_t count, std::int32_t address, std::int32_t bank)
{
    const std::string request = ReadCellsText(address, count, bank);
    const std::string reply = Query(request.c_str(), kChunkReadTimeoutMs);
    if (DecodeEeReply(reply, {destination, static_cast<std::size_t>(count)})) {
        return true;
    }
    // An empty reply means that no answer came; any other reply that fails to decode is reported
    // as having the wrong form.
    m_eeProblem = reply.empty() ? "the unit did not answer the read of " + std::to_string(count) + " cells at " +
                                      Place(bank, address)
                                : "the unit's answer to the read of " + std::to_string(count) + " cells at " +
                                      Place(bank, address) + " was not " + std::to_string(count) + " cells";
    return false;
}

// Writes only the cells that differ from the shadow, or every cell when the shadow is null. With
// source 1, 5, 3 and shadow 1, 2, 3 a single write goes out, for address + 1. The shadow follows
// cell by cell as writes are confirmed, so calling again after a failure skips what was stored and
// resumes at the cell that stopped the block.
bool CTecInstrument::WriteEeBlock(const std::uint8_t* source, std::uint8_t* shadow, std::int32_t count,
                                  std::int32_t address, std::int32_t bank)
{
    for (std::int32_t i = 0; i < count; ++i) {
        if (shadow != nullptr && source[i] == shadow[i]) {
            continue;
        }
        if (ExchangesEnd()) {
            return false; // the shadow keeps the bytes not written
        }
        const std::string request = WriteCellAndAskText(address + i, source[i], bank);
        // Counted before the answer is known: a write whose answer is lost may still have reached
        // the cell.
        ++m_eeWritesSent;
        // No answer, or one reporting an error, means the write cannot be taken as done:
        // the shadow keeps the old byte and the block stops.
        const std::string answer = Query(request.c_str(), kCellWriteAndAskTimeoutMs);
        if (answer.empty()) {
            m_eeProblem = "the unit stopped answering at " + Place(bank, address + i);
            return false;
        }
        if (!AnswerReportsNoError(answer)) {
            // Set only when the unit did answer; silence leaves the flag alone and gives a
            // different message.
            m_eeWriteRefused = true;
            // The unit's words as they came, only bytes a message cannot show escaped.
            m_eeProblem = Place(bank, address + i) + ": the unit answered " + util::EscapeControlChars(answer);
            return false;
        }
        if (shadow != nullptr) {
            shadow[i] = source[i];
        }
    }
    return true;
}

// Returns the cached text if there is one, otherwise reads the field from EE. The cells go into
// the bank 1 scratch at the field's own address, because GetText finds the field by its place in
// the whole bank. An empty string marks the cache as unfilled, so a failed read or a blank field
// is read again at the next call.
std::string CTecInstrument::ReadIdentityField(std::string& cache, const ee::TextField& field)
{
    if (!cache.empty()) {
        return cache;
    }
    if (!ReadEeBytes(field.address, field.bank, m_bank1Scratch.data() + field.address, field.width)) {
        return {};
    }
    cache = std::string(ee::GetText(m_bank1Scratch, field));
    return cache;
}

std::string CTecInstrument::GetSerialNumber()
{
    return ReadIdentityField(m_serialNumber, ee::kSerialNumber);
}

std::string CTecInstrument::GetModel()
{
    return ReadIdentityField(m_model, ee::kModel);
}

std::string CTecInstrument::GetCalDate()
{
    return ReadIdentityField(m_calDate, ee::kCalDate);
}

std::string CTecInstrument::GetVersion()
{
    // The version comes from a query rather than from EE cells; an empty answer is not kept, so
    // the next call asks again.
    if (m_version.empty()) {
        m_version = Query(TecCommand::Version);
    }
    return m_version;
}

std::string CTecInstrument::GetBuild()
{
    if (m_build.empty()) {
        m_build = Query(TecCommand::Build);
    }
    return m_build;
}

bool CTecInstrument::WriteSerialNumber(const std::string& text)
{
    // c_str() supplies the zero byte that ends WriteEeBytes early, so a text shorter than the
    // field is never read past its end. A text as long as the field or longer fills its full width
    // with no zero after it.
    return WriteEeBytes(ee::kSerialNumber.address, ee::kSerialNumber.bank,
                        reinterpret_cast<const std::uint8_t*>(text.c_str()), ee::kSerialNumber.width);
}

bool CTecInstrument::WriteModel(const std::string& text)
{
    return WriteEeBytes(ee::kModel.address, ee::kModel.bank, reinterpret_cast<const std::uint8_t*>(text.c_str()),
                        ee::kModel.width);
}

bool CTecInstrument::WriteCalDate(const std::string& text)
{
    return WriteEeBytes(ee::kCalDate.address, ee::kCalDate.bank, reinterpret_cast<const std::uint8_t*>(text.c_str()),
                        ee::kCalDate.width);
}

} // namespace molvex
