#pragma once
// The factory fields: every cell the factory procedure writes, what it holds in a unit
// fresh from the factory, and what to call it. The procedure writes from this table,
// k410-init --show-fields prints from it and the simulator derives its used unit from it.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "instrument/ee_layout.h"

namespace molvex::ee {

enum class FieldKind { Byte, U16, Float, Text };

// Where a field's factory value comes from.
enum class FactorySource {
    Table,    // the value in the row
    Operator, // the serial number the operator gives
    Today,    // the day of the run, as the calibration date
};

struct FactoryField {
    int bank;
    int address;
    FieldKind kind;
    int width; // cells; a text's field width
    FactorySource source;
    double number;         // Table source, numeric kinds
    std::string_view text; // Table source, text kind
    // What the field is; empty where its meaning is not known.
    std::string_view name;

    constexpr TextField Text() const { return {bank, address, width}; }
};

namespace detail {
constexpr FactoryField TextRow(std::string_view name, const TextField& f, FactorySource source,
                               std::string_view text = {})
{
    return {f.bank, f.address, FieldKind::Text, f.width, source, 0.0, text, name};
}
constexpr FactoryField ByteRow(int bank, int address, double value)
{
    return {bank, address, FieldKind::Byte, 1, FactorySource::Table, value, {}, {}};
}
constexpr FactoryField U16Row(int bank, int address, double value)
{
    return {bank, address, FieldKind::U16, 2, FactorySource::Table, value, {}, {}};
}
constexpr FactoryField FloatRow(int bank, int address, double value)
{
    return {bank, address, FieldKind::Float, 4, FactorySource::Table, value, {}, {}};
}
} // namespace detail

// Fields do not overlap, so the order of the rows is only the order they are shown in.
inline constexpr std::array<FactoryField, 16> kFactoryFields{{
    detail::TextRow("serial number", kSerialNumber, FactorySource::Operator),
    detail::TextRow("model", kModel, FactorySource::Table, "K410"),
    detail::TextRow("calibration date", kCalDate, FactorySource::Today),
    detail::ByteRow(1, 5, 0),
    detail::ByteRow(1, 6, 0),
    detail::ByteRow(1, 7, 3),
    detail::U16Row(1, 8, 3500),
    detail::U16Row(1, 10, 0),
    detail::FloatRow(1, 72, 0.0),
    detail::FloatRow(1, 76, 0.0),
    detail::FloatRow(1, 84, 0.0),
    detail::FloatRow(1, 88, 0.0),
    detail::U16Row(1, 92, 3),
    detail::ByteRow(1, 250, 0),
    detail::ByteRow(1, 251, 6),
    detail::FloatRow(0, 20, 3.5),
}};

// The field's name, or for a field without one the name of its kind ("byte", "16-bit", "float").
constexpr std::string_view DisplayName(const FactoryField& field)
{
    if (!field.name.empty()) {
        return field.name;
    }
    switch (field.kind) {
    case FieldKind::Byte:
        return "byte";
    case FieldKind::U16:
        return "16-bit";
    case FieldKind::Float:
        return "float";
    case FieldKind::Text:
        break;
    }
    return "text";
}

// Lays `number` into the field's cells of its bank image (numeric kinds only).
inline void PutNumber(std::span<std::uint8_t> bank, const FactoryField& field, double number)
{
    switch (field.kind) {
    case FieldKind::Byte:
        PutByte(bank, field.address, static_cast<std::uint8_t>(number));
        break;
    case FieldKind::U16:
        PutU16(bank, field.address, static_cast<std::uint16_t>(number));
        break;
    case FieldKind::Float:
        PutFloat(bank, field.address, static_cast<float>(number));
        break;
    case FieldKind::Text:
        break;
    }
}

// Lays the field's factory value into its bank image; the serial number and the
// calibration date are given, since they are known only at run time.
inline void PutFactoryValue(std::span<std::uint8_t> bank, const FactoryField& field, std::string_view serial,
                            std::string_view calDate)
{
    if (field.kind != FieldKind::Text) {
        PutNumber(bank, field, field.number);
        return;
    }
    switch (field.source) {
    case FactorySource::Table:
        PutText(bank, field.Text(), field.text);
        break;
    case FactorySource::Operator:
        PutText(bank, field.Text(), serial);
        break;
    case FactorySource::Today:
        PutText(bank, field.Text(), calDate);
        break;
    }
}

} // namespace molvex::ee
