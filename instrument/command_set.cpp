/*
 * Builds the exact texts sent to the unit and the forms messages show of them. Fixed texts come
 * from kCommandSet through RowOf, which indexes by the enumeration's value and relies on the
 * compile-time order check below. ShownText trims a row's text and QuotedText wraps the result,
 * while the EE request builders format their numbers on each call and pass the bank through
 * BankNumber.
 */
#include "instrument/command_set.h"

#include <cstdio>

namespace molvex {
namespace {

constexpr bool RowsInOrder()
{
    for (std::size_t i = 0; i < kCommandSet.size(); ++i) {
        if (static_cast<std::size_t>(kCommandSet[i].command) != i) {
            return false;
        }
    }
    return true;
}
static_assert(RowsInOrder(), "kCommandSet holds one row per command, in the enumeration's order");

} // namespace

const CommandRow& RowOf(TecCommand command)
{
    // A direct index without a search: a row out of place would send another command's text, which
    // RowsInOrder rules out at compile time.
    return kCommandSet[static_cast<std::size_t>(command)];
}

std::string_view ShownText(TecCommand command)
{
    std::string_view text = RowOf(command).text;
    const auto lineEnd = [](char c) { return c == '\r' || c == '\n'; };
    while (!text.empty() && lineEnd(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && lineEnd(text.back())) {
        text.remove_suffix(1);
    }
    // The view points into the table's string literal, so it stays valid for the whole run.
    return text;
}

std::string QuotedText(TecCommand command)
{
    // Appended piece by piece: GCC 12 at -O3 sees an overlap in "x" + string that is not there.
    std::string quoted(1, '"');
    quoted += ShownText(command);
    quoted += '"';
    return quoted;
}

std::int32_t BankNumber(std::int32_t bank)
{
    return bank != 0 ? 1 : 0;
}

std::string ReadCellsText(std::int32_t address, std::int32_t count, std::int32_t bank)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "!!READ %d, %d, %d\r", address, count, BankNumber(bank));
    return buffer;
}

std::string WriteCellText(std::int32_t address, std::uint8_t value, std::int32_t bank)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "!!WRITE %d, %d, %d\r", address, value, BankNumber(bank));
    return buffer;
}

std::string WriteCellAndAskText(std::int32_t address, std::uint8_t value, std::int32_t bank)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "!!WRITE %d, %d, %d;ERR?\r", address, value, BankNumber(bank));
    return buffer;
}

} // namespace molvex
