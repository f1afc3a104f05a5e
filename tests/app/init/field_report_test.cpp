// The --show-fields table: decoding of each kind of cell, the change mark, and banks
// or cells the run never learnt.

#include "app/init/field_report.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace molvex::init {
namespace {

// Cells of the table, by address.
constexpr int kWord1At8 = 8;
constexpr int kFloat0At20 = 20;
constexpr int kByte1At250 = 250;

class FieldTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        asRead.bank0 = ee::UnknownBank<ee::kBank0Size>();
        asRead.bank1 = ee::UnknownBank<ee::kBank1Size>();
        asRead.bank0->fill(0x11);
        asRead.bank1->fill(0x22);
        ee::PutText(*asRead.bank1, ee::kSerialNumber, "SN-000001");
        ee::PutText(*asRead.bank1, ee::kModel, "K410");
        ee::PutText(*asRead.bank1, ee::kCalDate, "01-Jan-20");
        ee::PutU16(*asRead.bank1, kWord1At8, 1234);
        ee::PutFloat(*asRead.bank0, kFloat0At20, -0.25F);
        now = asRead;
    }

    // The table's line for the field at `place` ("bank:address").
    std::string Line(const std::string& place) const
    {
        std::istringstream table(FormatFieldTable(asRead, now));
        std::string line;
        while (std::getline(table, line)) {
            if (line.find(" " + place + " ") != std::string::npos) {
                return line;
            }
        }
        return "(no line for " + place + ")";
    }

    static bool InOrder(const std::string& line, const std::string& first, const std::string& second)
    {
        const std::size_t a = line.find(first);
        return a != std::string::npos && line.find(second, a + first.size()) != std::string::npos;
    }

    BankContents asRead;
    BankContents now;
};

TEST_F(FieldTable, DecodesEachKindLittleEndian)
{
    ee::PutText(*now.bank1, ee::kSerialNumber, "SN-42");
    ee::PutU16(*now.bank1, kWord1At8, 3500);
    ee::PutFloat(*now.bank0, kFloat0At20, 3.5F);

    EXPECT_TRUE(InOrder(Line("1:208"), "\"SN-000001\"", "\"SN-42\"")) << Line("1:208");
    EXPECT_TRUE(InOrder(Line("1:8"), "1234", "3500")) << Line("1:8");
    EXPECT_TRUE(InOrder(Line("0:20"), "-0.25", "3.5")) << Line("0:20");
    EXPECT_TRUE(InOrder(Line("1:5"), "34", "34")) << Line("1:5"); // 0x22
}

TEST_F(FieldTable, MarksOnlyTheFieldsThatChanged)
{
    ee::PutText(*now.bank1, ee::kSerialNumber, "SN-42");
    EXPECT_EQ(Line("1:208").substr(0, 2), "* ");
    EXPECT_EQ(Line("1:224").substr(0, 2), "  ");
    EXPECT_EQ(Line("0:20").substr(0, 2), "  ");
}

TEST_F(FieldTable, FullSerialFieldStopsAtItsEnd)
{
    // No zero byte: the model's "K410" right behind it must not run into the serial number.
    ee::PutText(*now.bank1, ee::kSerialNumber, "0123456789ABCDEF");
    EXPECT_TRUE(InOrder(Line("1:208"), "\"SN-000001\"", "\"0123456789ABCDEF\"")) << Line("1:208");
    EXPECT_EQ(Line("1:208").find("K410"), std::string::npos);
}

TEST_F(FieldTable, ShowsUnprintableBytesEscaped)
{
    ee::PutText(*now.bank1, ee::kSerialNumber, "A\x01\"\xC3");
    EXPECT_NE(Line("1:208").find(R"("A\x01\x22\xC3")"), std::string::npos) << Line("1:208");
}

TEST_F(FieldTable, UnknownWhereNothingWasRead)
{
    asRead.bank1.reset(); // e.g. the second brand: never downloaded
    ee::PutU16(*now.bank1, kWord1At8, 3500);
    ee::PutByte(*now.bank1, kByte1At250, ee::kUnknownCell);
    EXPECT_TRUE(InOrder(Line("1:8"), " ? ", "3500")) << Line("1:8");
    EXPECT_EQ(Line("1:8").substr(0, 2), "* ");
    // A cell still erased in the image was never learnt either.
    EXPECT_TRUE(InOrder(Line("1:250"), " ? ", " ?")) << Line("1:250");
}

} // namespace
} // namespace molvex::init
