/*
 * Follows settings through download, edit, upload and read-back against a simulated unit. A
 * download fills an image and a shadow for each of two banks. The tests edit the images; an upload
 * sends the cells where image and shadow differ and updates the shadow, and a read-back asks again
 * for the chunks, of up to 32 bytes, that were written. Each step builds on the one before, so the
 * tests download first and often clear the transcript to see only the next step's traffic.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "instrument/tec_instrument.h"
#include "tests/support/connected_link.h"
#include "tests/support/read_requests.h"
#include "tests/support/virtual_platform.h"

namespace molvex {
namespace {

using k410sim::SimOptions;
using testing::ReadRequests;
using testing::ScopedPlatform;
using testing::SimulatedUnit;
using testing::VirtualPlatform;

int CountOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed)
{
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // Neighbouring cells differ and the values repeat only after 251 cells, so a chunk stored
        // at the wrong address would not match. The seed makes the two banks differ at equal
        // addresses.
        bytes[i] = static_cast<std::uint8_t>((i * 13 + seed) % 251);
    }
    return bytes;
}

class ImagesTest : public testing::ConnectedLinkTest {
protected:
    explicit ImagesTest(SimOptions options = {}) : ConnectedLinkTest(std::move(options)) {}

    void PrepareUnit() override
    {
        unit.Sim().SetBank(0, Pattern(404, 1));
        unit.Sim().SetBank(1, Pattern(368, 2));
    }
};

TEST_F(ImagesTest, DownloadFillsImagesAndShadows)
{
    ASSERT_TRUE(link.DownloadSettings());
    const std::string sent = unit.Sim().Transcript();
    // Bank 0's 404 bytes make twelve chunks of 32 and one of 20; bank 1's 368 make eleven of 32
    // and one of 16. The text counted is the bank number and line end that close a request.
    EXPECT_EQ(CountOf(sent, ", 0\r"), 13);
    EXPECT_EQ(CountOf(sent, ", 1\r"), 12);
    EXPECT_LT(sent.find(", 0\r"), sent.find(", 1\r")); // bank 0 first
    EXPECT_TRUE(std::equal(link.m_bank0Image.begin(), link.m_bank0Image.end(), Pattern(404, 1).begin()));
    EXPECT_TRUE(std::equal(link.m_bank1Image.begin(), link.m_bank1Image.end(), Pattern(368, 2).begin()));
    EXPECT_EQ(link.m_bank0Shadow, link.m_bank0Image);
    EXPECT_EQ(link.m_bank1Shadow, link.m_bank1Image);
}

TEST_F(ImagesTest, UploadSendsOnlyChangedBytesInOrder)
{
    ASSERT_TRUE(link.DownloadSettings());
    unit.Sim().ClearTranscript();
    ASSERT_TRUE(link.UploadSettings());
    EXPECT_EQ(unit.Sim().Transcript(), ""); // nothing changed, nothing sent

    // Laid out as the factory fields are: little-endian, IEEE 754.
    ee::PutU16(link.m_bank1Image, 8, 3500);
    ee::PutFloat(link.m_bank0Image, 20, 3.5F);
    link.m_bank1Image[300] = link.m_bank1Shadow[300]; // unchanged value: not sent
    ASSERT_TRUE(link.UploadSettings());
    // 3500 is 0x0DAC, sent as 172 then 13; 3.5F is 0x40600000, sent as 0, 0, 96, 64. The pattern
    // held other values in all six cells, so each one is sent. Bank 0 goes out first although bank
    // 1 was edited first.
    EXPECT_EQ(SentEndingWith("!!WRITE 9, 13, 1;ERR?\r"),
              "!!WRITE 20, 0, 0;ERR?\r!!WRITE 21, 0, 0;ERR?\r!!WRITE 22, 96, 0;ERR?\r!!WRITE 23, 64, 0;ERR?\r"
              "!!WRITE 8, 172, 1;ERR?\r!!WRITE 9, 13, 1;ERR?\r");
    EXPECT_EQ(link.m_bank0Shadow, link.m_bank0Image);
    EXPECT_EQ(link.m_bank1Shadow, link.m_bank1Image);
    EXPECT_EQ(unit.Sim().Cell(1, 8), 172);
    EXPECT_EQ(unit.Sim().Cell(0, 23), 64);
}

TEST_F(ImagesTest, ShortTextChangesOnlyCellsUpToItsZero)
{
    ASSERT_TRUE(link.DownloadSettings());
    std::fill_n(link.m_bank1Image.begin() + 208, 16, std::uint8_t{'x'});
    link.m_bank1Shadow = link.m_bank1Image; // as if the unit held sixteen x's
    unit.Sim().ClearTranscript();
    // The field starts at 208, where the x already matches the shadow. Only the y (121) and the
    // closing zero differ; the thirteen x's behind them stay as they are.
    ee::PutText(link.m_bank1Image, ee::kSerialNumber, "xy");
    ASSERT_TRUE(link.UploadSettings());
    EXPECT_EQ(SentEndingWith("!!WRITE 210, 0, 1;ERR?\r"), "!!WRITE 209, 121, 1;ERR?\r!!WRITE 210, 0, 1;ERR?\r");
}

class FirstBank1ReadFailsTest : public ImagesTest {
protected:
    static SimOptions Options()
    {
        SimOptions options;
        options.wrongLengthReadIndex = 13; // right after bank 0's thirteen requests
        return options;
    }
    FirstBank1ReadFailsTest() : ImagesTest(Options()) {}
};

TEST_F(FirstBank1ReadFailsTest, Bank0IsKeptAndBank1ShadowUnchanged)
{
    const auto before1 = link.m_bank1Shadow;
    EXPECT_FALSE(link.DownloadSettings());
    // The download ends at the first failed read, without a retry or a request for the next chunk.
    EXPECT_EQ(CountOf(unit.Sim().Transcript(), ", 1\r"), 1);
    EXPECT_TRUE(std::equal(link.m_bank0Shadow.begin(), link.m_bank0Shadow.end(), Pattern(404, 1).begin()));
    EXPECT_EQ(link.m_bank0Shadow, link.m_bank0Image);
    EXPECT_EQ(link.m_bank1Shadow, before1);
}

class SecondBrandTest : public ImagesTest {
protected:
    static SimOptions Options()
    {
        SimOptions options;
        options.secondBrand = true;
        return options;
    }
    SecondBrandTest() : ImagesTest(Options()) {}
};

TEST_F(SecondBrandTest, DownloadReadsNothingAndUploadSendsOnlyWrittenCells)
{
    ASSERT_TRUE(link.m_isPendrix);
    // For this brand the download succeeds without asking the unit anything and marks bank 1's
    // cells as unknown.
    ASSERT_TRUE(link.DownloadSettings());
    EXPECT_EQ(unit.Sim().Transcript(), "");
    EXPECT_TRUE(
        std::all_of(link.m_bank1Image.begin(), link.m_bank1Image.end(), [](auto b) { return b == ee::kUnknownCell; }));

    // Every written cell goes out, zeros included; nothing else does.
    link.m_bank1Image[5] = 0;
    link.m_bank1Image[7] = 3;
    ee::PutFloat(link.m_bank1Image, 72, 0.0F);
    ASSERT_TRUE(link.UploadSettings());
    EXPECT_EQ(SentEndingWith("!!WRITE 75, 0, 1;ERR?\r"),
              "!!WRITE 5, 0, 1;ERR?\r!!WRITE 7, 3, 1;ERR?\r!!WRITE 72, 0, 1;ERR?\r!!WRITE 73, 0, 1;ERR?\r"
              "!!WRITE 74, 0, 1;ERR?\r!!WRITE 75, 0, 1;ERR?\r");
}

// Cells changed in chunks 0 and 2 of bank 0 and chunk 10 of bank 1 (addresses 320..351).
void ChangeSomeCells(CTecInstrument& link)
{
    // The edits run against address order and touch chunk 10 at both its ends, so that a read-back
    // has something to sort and to merge. XOR with a nonzero value always changes the byte.
    link.m_bank1Image[351] ^= 0x21;
    link.m_bank0Image[70] ^= 0x21;
    link.m_bank0Image[3] ^= 0x21;
    link.m_bank1Image[320] ^= 0x21;
}

TEST_F(ImagesTest, ReadBackAsksForEachWrittenChunkOnceInOrder)
{
    ASSERT_TRUE(link.DownloadSettings());
    ChangeSomeCells(link);
    ASSERT_TRUE(link.UploadSettings());
    unit.Sim().ClearTranscript();
    EXPECT_TRUE(link.VerifySettings());
    EXPECT_EQ(ReadRequests(SentEndingWith("!!READ 320, 32, 1\r")),
              (std::vector<std::string>{"!!READ 0, 32, 0", "!!READ 64, 32, 0", "!!READ 320, 32, 1"}));
}

TEST_F(ImagesTest, ReadBackOfTheShortLastChunkUsesTheDownloadsCount)
{
    ASSERT_TRUE(link.DownloadSettings());
    // Cell 403 lies in 384..403, 20 bytes, and cell 360 in 352..367, 16 bytes; asking for 32 would
    // run past the end of the bank.
    link.m_bank0Image[403] ^= 1;
    link.m_bank1Image[360] ^= 1;
    ASSERT_TRUE(link.UploadSettings());
    unit.Sim().ClearTranscript();
    EXPECT_TRUE(link.VerifySettings());
    EXPECT_EQ(ReadRequests(SentEndingWith("!!READ 352, 16, 1\r")),
              (std::vector<std::string>{"!!READ 384, 20, 0", "!!READ 352, 16, 1"}));
}

TEST_F(ImagesTest, UploadThatWroteNothingReadsNothingBack)
{
    ASSERT_TRUE(link.DownloadSettings());
    ASSERT_TRUE(link.UploadSettings());
    unit.Sim().ClearTranscript();
    EXPECT_TRUE(link.VerifySettings());
    // The marker gives the transcript a known end: if it is the only text received, the read-back
    // sent nothing before it.
    link.Command("MARK\r\n", 1500);
    EXPECT_EQ(SentEndingWith("MARK\r\n"), "MARK\r\n");
}

TEST_F(ImagesTest, ReadBackFindsACellTheUnitDoesNotHold)
{
    struct Case {
        const char* name;
        int bank;
        int address;
    };
    // A written cell that did not take, and a cell nobody wrote that changed under
    // the upload in a chunk that is read back anyway.
    const Case cases[] = {{"written cell", 1, 320}, {"neighbour in a read chunk", 0, 90}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(link.DownloadSettings());
        ChangeSomeCells(link);
        ASSERT_TRUE(link.UploadSettings());
        // Flipping the top bit always makes the cell differ from the image. Cell 90 was not
        // written, but it shares chunk 64..95 with the written cell 70, so its change is noticed.
        unit.Sim().SetCell(c.bank, c.address, static_cast<std::uint8_t>(unit.Sim().Cell(c.bank, c.address) ^ 0x80));
        EXPECT_FALSE(link.VerifySettings());
        // Without this the next case would download this one's edits instead of the pattern.
        unit.Sim().SetBank(0, Pattern(404, 1));
        unit.Sim().SetBank(1, Pattern(368, 2));
    }
}

TEST_F(SecondBrandTest, ReadBackComparesOnlyTheWrittenCells)
{
    ASSERT_TRUE(link.DownloadSettings());
    link.m_bank1Image[5] = 0;
    link.m_bank1Image[40] = 3;
    ASSERT_TRUE(link.UploadSettings());
    unit.Sim().ClearTranscript();
    // The rest of the chunk holds the unit's own bytes, not the never-read image's.
    EXPECT_TRUE(link.VerifySettings());
    EXPECT_EQ(ReadRequests(SentEndingWith("!!READ 32, 32, 1\r")),
              (std::vector<std::string>{"!!READ 0, 32, 1", "!!READ 32, 32, 1"}));
    // The image still holds 3 for cell 40. The first read-back must not use up the record of
    // written cells, or this second one, with no upload between, would have nothing to compare.
    unit.Sim().SetCell(1, 40, 4);
    EXPECT_FALSE(link.VerifySettings());
}

class FirstReadBackFailsTest : public ImagesTest {
protected:
    static SimOptions Options()
    {
        SimOptions options;
        options.wrongLengthReadIndex = 25; // the first request after the download's 25
        return options;
    }
    FirstReadBackFailsTest() : ImagesTest(Options()) {}
};

TEST_F(FirstReadBackFailsTest, FailedReadFailsTheReadBack)
{
    ASSERT_TRUE(link.DownloadSettings());
    ChangeSomeCells(link);
    ASSERT_TRUE(link.UploadSettings());
    EXPECT_FALSE(link.VerifySettings());
}

TEST_F(ImagesTest, UnitFallingSilentMidUploadFailsTheUpload)
{
    ASSERT_TRUE(link.DownloadSettings());
    auto options = unit.Sim().Options();
    // The limit is counted from the writes the unit has already taken, so two writes of this
    // upload are answered.
    options.silentAfterWrites = unit.Sim().EeWriteCount() + 2;
    unit.Sim().SetOptions(options);
    for (int a = 100; a < 105; ++a) {
        link.m_bank1Image[static_cast<std::size_t>(a)] ^= 0x5A;
    }
    link.m_bank0Image[3] ^= 0x5A;

    EXPECT_FALSE(link.UploadSettings());
    // Bank 0's byte and the first bank-1 byte were answered; the third write went unanswered.
    EXPECT_EQ(link.m_bank0Shadow, link.m_bank0Image);
    // The shadow follows each answered write, not the upload as a whole, so cells 101 to 104 still
    // count as changed.
    EXPECT_EQ(link.m_bank1Shadow[100], link.m_bank1Image[100]);
    for (int a = 101; a < 105; ++a) {
        EXPECT_NE(link.m_bank1Shadow[static_cast<std::size_t>(a)], link.m_bank1Image[static_cast<std::size_t>(a)]) << a;
    }
    EXPECT_EQ(CountOf(unit.Sim().Transcript(), "!!WRITE"), 3); // nothing after the silence
}

TEST_F(ImagesTest, HangUpMidUploadFailsTheUploadAndClosesThePort)
{
    ASSERT_TRUE(link.DownloadSettings());
    auto options = unit.Sim().Options();
    options.hangupAfterWrites = unit.Sim().EeWriteCount() + 1;
    unit.Sim().SetOptions(options);
    link.m_bank1Image[10] ^= 1;
    link.m_bank1Image[11] ^= 1;
    link.m_bank1Image[12] ^= 1;
    EXPECT_FALSE(link.UploadSettings());
    EXPECT_FALSE(link.IsOpen());
    // Cell 12 would be the third write, past the hang-up after the first, so its shadow must keep
    // the old value.
    EXPECT_NE(link.m_bank1Shadow[12], link.m_bank1Image[12]);
}

} // namespace
} // namespace molvex
