// The factory table's own consistency: its rows can be written in any order only
// because no two fields share a cell, and each must fit its bank.

#include "instrument/factory_fields.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace molvex::ee {
namespace {

TEST(FactoryFieldTable, FieldsFitTheirBankAndShareNoCell)
{
    std::set<std::pair<int, int>> taken;
    for (const FactoryField& field : kFactoryFields) {
        SCOPED_TRACE(std::string(DisplayName(field)) + " " + std::to_string(field.bank) + ":" +
                     std::to_string(field.address));
        const int size = field.bank == 0 ? kBank0Size : kBank1Size;
        ASSERT_TRUE(field.bank == 0 || field.bank == 1);
        EXPECT_GE(field.address, 0);
        EXPECT_LE(field.address + field.width, size);
        for (int i = 0; i < field.width; ++i) {
            EXPECT_TRUE(taken.insert({field.bank, field.address + i}).second) << "cell " << field.address + i;
        }
    }
}

// A fixed factory value is never the erased state, or the upload would skip it.
TEST(FactoryFieldTable, NoFixedValueHoldsTheErasedCell)
{
    for (const FactoryField& field : kFactoryFields) {
        if (field.source != FactorySource::Table) {
            continue;
        }
        std::array<std::uint8_t, kBank1Size> bank{};
        bank.fill(0x5A);
        PutFactoryValue(bank, field, {}, {});
        for (int i = 0; i < field.width; ++i) {
            EXPECT_NE(bank[static_cast<std::size_t>(field.address + i)], kUnknownCell)
                << DisplayName(field) << " " << field.bank << ":" << field.address;
        }
    }
}

} // namespace
} // namespace molvex::ee
