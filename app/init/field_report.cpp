#include "app/init/field_report.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "instrument/ee_backup_text.h"
#include "instrument/factory_fields.h"
#include "instrument/tec_instrument.h"

namespace molvex::init {
namespace {

using ee::FactoryField;
using ee::FieldKind;

// One cell other than kUnknownCell makes the whole bank count as known; fields still unread inside
// such a bank are caught one by one in Value.
template <std::size_t N>
bool Known(const std::array<std::uint8_t, N>& bank)
{
    return std::any_of(bank.begin(), bank.end(), [](std::uint8_t b) { return b != ee::kUnknownCell; });
}

// The span points into the caller's contents and must not outlive them. An absent bank gives an
// empty span.
std::span<const std::uint8_t> BankOf(const BankContents& contents, int bank)
{
    if (bank == 0 && contents.bank0) {
        return *contents.bank0;
    }
    if (bank == 1 && contents.bank1) {
        return *contents.bank1;
    }
    return {};
}

std::string Value(const FactoryField& row, const BankContents& contents)
{
    const std::span<const std::uint8_t> bank = BankOf(contents, row.bank);
    if (bank.empty()) {
        return "?";
    }
    const auto first = static_cast<std::size_t>(row.address);
    const std::span<const std::uint8_t> cells = bank.subspan(first, static_cast<std::size_t>(row.width));
    // Cells never read nor written (the second brand's banks) hold nothing worth showing.
    if (std::all_of(cells.begin(), cells.end(), [](std::uint8_t b) { return b == ee::kUnknownCell; })) {
        return "?";
    }
    switch (row.kind) {
    case FieldKind::Text:
        return ee::QuoteText(ee::GetText(bank, row.Text()));
    case FieldKind::Byte:
        return std::to_string(cells[0]);
    case FieldKind::U16:
        // Low byte first: cells 0x34 0x12 make 0x1234, shown as 4660.
        return std::to_string(cells[0] | (cells[1] << 8U));
    case FieldKind::Float: {
        std::uint32_t bits = 0;
        // Shifts keep the result independent of the host's byte order: cells 00 00 80 3F make
        // 0x3F800000, shown as 1.
        for (std::size_t i = 0; i < 4; ++i) {
            bits |= static_cast<std::uint32_t>(cells[i]) << (8U * i);
        }
        float value = 0.0F;
        std::memcpy(&value, &bits, sizeof value);
        // to_chars is locale-free, unlike printf.
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        return std::string(buffer, end);
    }
    }
    return "?";
}

std::string Pad(std::string text, std::size_t width)
{
    if (text.size() < width) {
        text.append(width - text.size(), ' ');
    }
    return text;
}

} // namespace

BankContents ShadowContents(const CTecInstrument& link)
{
    BankContents contents;
    if (Known(link.m_bank0Shadow)) {
        contents.bank0 = link.m_bank0Shadow;
    }
    if (Known(link.m_bank1Shadow)) {
        contents.bank1 = link.m_bank1Shadow;
    }
    return contents;
}

std::string FormatFieldTable(const BankContents& asRead, const BankContents& now)
{
    struct Line {
        std::string place, before, after;
    };
    std::vector<Line> lines;
    std::size_t placeWidth = 5;
    std::size_t beforeWidth = 7;
    for (const FactoryField& row : ee::kFactoryFields) {
        Line line{std::string(ee::DisplayName(row)) + " " + std::to_string(row.bank) + ":" +
                      std::to_string(row.address),
                  Value(row, asRead), Value(row, now)};
        placeWidth = std::max(placeWidth, line.place.size());
        beforeWidth = std::max(beforeWidth, line.before.size());
        lines.push_back(std::move(line));
    }
    std::string out = "  " + Pad("field", placeWidth) + "  " + Pad("as read", beforeWidth) + "  now\n";
    for (const Line& line : lines) {
        out += line.before != line.after ? "* " : "  ";
        out += Pad(line.place, placeWidth) + "  " + Pad(line.before, beforeWidth) + "  " + line.after + "\n";
    }
    return out;
}

} // namespace molvex::init
