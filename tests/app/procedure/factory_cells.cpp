/*
 * Builds two sets of (bank, address) pairs that a test can compare for equality: the cells named
 * in a transcript's write lines, and the cells the factory table covers for a given serial number.
 * Being sets, they leave the order of writing out of the comparison.
 */
#include "tests/app/procedure/factory_cells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "app/procedure/factory_procedure.h"
#include "app/procedure/local_date.h"
#include "instrument/factory_fields.h"

namespace molvex::testing {

CellSet WrittenCells(const std::vector<std::string>& lines)
{
    CellSet written;
    for (const auto& l : lines) {
        int address = 0, value = 0, bank = 0;
        // Lines that do not yield all three numbers are passed over, so a whole transcript can be
        // given.
        if (std::sscanf(l.c_str(), "!!WRITE %d, %d, %d;ERR?", &address, &value, &bank) == 3) {
            EXPECT_TRUE(written.insert({bank, address}).second) << l;
        }
    }
    return written;
}

CellSet AllFactoryCells(const std::string& serial)
{
    const std::string today = CalibrationDateText();
    CellSet cells;
    for (const ee::FactoryField& field : ee::kFactoryFields) {
        int width = field.width;
        if (field.kind == ee::FieldKind::Text) {
            const std::string_view text = field.source == ee::FactorySource::Operator ? std::string_view(serial)
                                          : field.source == ee::FactorySource::Today  ? std::string_view(today)
                                                                                      : field.text;
            // "SN-77" in a field of 16 gives min(16, 6) = 6 cells.
            width = std::min(field.width, static_cast<int>(text.size()) + 1); // and its zero byte
        }
        for (int i = 0; i < width; ++i) {
            cells.insert({field.bank, field.address + i});
        }
    }
    return cells;
}

} // namespace molvex::testing
