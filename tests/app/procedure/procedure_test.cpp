/*
 * Runs the factory procedure from end to end against a simulated unit on a virtual clock, then
 * checks the texts the unit received, the contents of its two banks, the operator's messages and
 * notes, and the run's record. A test sets up the simulator's options, builds a FactoryRun, calls
 * Go, and only then reads the transcript through Lines, which waits for the line to fall quiet.
 * Tests of stops and lost devices act in the middle of Go, either from the seam's progress
 * callback or from a second thread that watches what the unit has received. The calibration date
 * test stands apart and needs no unit.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <clocale>
#include <regex>

#include "app/procedure/factory_procedure.h"
#include "app/procedure/run_setup.h"
#include "app/procedure/local_date.h"
#include "tests/app/procedure/recording_seam.h"
#include "instrument/factory_fields.h"
#include "tests/app/procedure/factory_cells.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/unit_options.h"
#include "tests/support/virtual_platform.h"

namespace molvex {
namespace {

using k410sim::SimOptions;
using testing::RecordingSeam;
using testing::ScopedPlatform;
using testing::SimulatedUnit;
using testing::AllFactoryCells;
using testing::NeverReadyUnit;
using testing::SilentUnit;
using testing::UnitWith;
using testing::VirtualPlatform;
using testing::WrittenCells;

// Makes an owning string of the field's text, so the result can be compared with plain literals
// and does not depend on how long the bank lives.
std::string FieldText(const std::vector<std::uint8_t>& bank1, const ee::TextField& field)
{
    return std::string(ee::GetText(bank1, field));
}

// Compares whole lines: "ERR?" does not count "TERMINAL OFF;ERR?" or a write with its error query
// attached. Texts that carry numbers need CountIf and a prefix instead.
int CountLines(const std::vector<std::string>& lines, const std::string& line)
{
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// A whole run against a simulated unit on the virtual clock.
struct FactoryRun {
    // Port 7 is where the simulated unit is found; the failure table uses 9 for a port that cannot
    // be opened and 0 for none selected. The serial number is kept as typed, since converting it
    // to stored bytes is part of what is tested.
    explicit FactoryRun(SimOptions options = {}, std::string serialNumber = "SN-000123", int portNumber = 7)
        : unit(std::move(options)), port(portNumber), serial(std::move(serialNumber))
    {
    }

    // Everything the run works with is a member, so a test can set `verify`, hook the seam or
    // raise `cancel` before or during the call and look at the results afterwards.
    InitOutcome Go()
    {
        return RunProcedure({.link = link, .cancel = &cancel, .op = seam, .records = seam, .verify = verify},
                            [&](FactoryProcedure& procedure) {
                                const InitOutcome outcome = procedure.Run(port, serial);
                                // Copied here, after Run has returned, because the procedure
                                // object is handed over only inside this callback. Tests read the
                                // copy once Go is over.
                                record = procedure.Record();
                                return outcome;
                            });
    }

    // What the unit received, once the line has been quiet for a moment (and, when
    // given, once `lastText` has come: a loaded machine may hold it back longer).
    std::vector<std::string> Lines(const char* lastText = nullptr)
    {
        // Called for its waiting alone; the text it returns is dropped. The quiet period below
        // could otherwise elapse before a slow unit has taken in the last line.
        if (lastText != nullptr) {
            testing::TranscriptEndingWith(unit.Sim(), lastText);
        }
        std::string seen = unit.Sim().Transcript();
        // Needs 30 polls in a row, about 30 ms of real time, without a change in the transcript. A
        // single new byte sets the count back to 0, so a line that arrives late restarts the wait
        // instead of being cut off.
        for (int quiet = 0; quiet < 30;) {
            usleep(1000);
            const std::string now = unit.Sim().Transcript();
            quiet = now == seen ? quiet + 1 : 0;
            seen = now;
        }
        return unit.Sim().ReceivedLines();
    }

    // 100 us a virtual ms: a cell write's 1000 ms time-out leaves the unit 100 ms of real
    // time to answer, enough on a loaded machine under the sanitizers.
    VirtualPlatform clock{1000, 100};
    // Members are built in this order and destroyed in reverse: the clock exists before it is
    // installed, it is installed before the unit and the link are made, and it stays installed
    // until both are gone. Moving these declarations changes that.
    ScopedPlatform scoped{clock};
    SimulatedUnit unit;
    int port;
    std::string serial;
    RecordingSeam seam;
    // Shared with the running procedure through its address. Tests raise it from the progress
    // callback, from a platform's Sleep and from other threads while Go is under way.
    CancelToken cancel;
    CTecInstrument link;
    // Read when Go starts, so a test has to change it before that. False leaves out the read-back
    // after the upload.
    bool verify = true;
    RunRecord record; // the last Go's
};

bool IsRead(const std::string& line)
{
    return line.starts_with("!!READ");
}

// After the last write and before the reset: one read request for each chunk of 32
// that holds a written cell, bank 0 first, each bank ascending, with the download's counts.
void ExpectReadBackOfTheWrittenChunks(const std::vector<std::string>& lines)
{
    std::set<std::pair<int, int>> chunks; // bank, first address
    auto lastWrite = lines.end();
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        int address = 0, value = 0, bank = 0;
        if (std::sscanf(it->c_str(), "!!WRITE %d, %d, %d;ERR?", &address, &value, &bank) == 3) {
            // Integer division rounds down to the start of the chunk: addresses 208 and 215 both
            // give 192, and 251 gives 224. The set merges cells of the same chunk, and its
            // ordering by bank and then address is the order in which the requests are expected.
            chunks.insert({bank, address / 32 * 32});
            lastWrite = it;
        }
    }
    // Without a write there is no "after the last write", and `lastWrite + 1` below would step
    // past the end. The helper therefore suits only runs that wrote something.
    ASSERT_NE(lastWrite, lines.end());
    std::vector<std::string> expected;
    for (const auto& [bank, first] : chunks) {
        const int size = bank == 0 ? ee::kBank0Size : ee::kBank1Size;
        // The count is cut at the end of the bank: where the bank size is not a multiple of 32,
        // the last chunk asks for just the cells that remain.
        expected.push_back("!!READ " + std::to_string(first) + ", " + std::to_string(std::min(32, size - first)) +
                           ", " + std::to_string(bank));
    }
    expected.insert(expected.end(), {"*RST", "!!REBOOT", "LOCAL"});
    // Compares everything from the last write to the end of the transcript, so an extra request, a
    // missing one, or a reset sent before the read-back all fail here.
    EXPECT_EQ(std::vector<std::string>(lastWrite + 1, lines.end()), expected);
}

// The factory cells, as the unit must hold them after a run.
void ExpectFactoryState(const std::vector<std::uint8_t>& bank0, const std::vector<std::uint8_t>& bank1,
                        const std::string& serial)
{
    // The field holds 16 bytes, so a longer serial number could match only in its first 16. Pass
    // the text in its stored form, one byte a letter.
    EXPECT_EQ(FieldText(bank1, ee::kSerialNumber), serial.substr(0, 16));
    EXPECT_EQ(FieldText(bank1, ee::kModel), "K410");
    EXPECT_EQ(FieldText(bank1, ee::kCalDate), CalibrationDateText());
    // These values are written out here and not taken from ee::kFactoryFields, so a changed table
    // row for one of these cells fails this check. The table-driven test further down cannot
    // notice that, because it takes its expectations from the same table the procedure uses.
    const std::vector<std::pair<int, std::uint8_t>> cells = {
        {5, 0},  {6, 0},  {7, 3},  {8, 172}, {9, 13}, {10, 0}, {11, 0},  {72, 0},  {75, 0},
        {76, 0}, {84, 0}, {88, 0}, {91, 0},  {92, 3}, {93, 0}, {250, 0}, {251, 6},
    };
    for (const auto& [address, value] : cells) {
        EXPECT_EQ(bank1[static_cast<std::size_t>(address)], value) << "bank 1 cell " << address;
    }
    // The end of the range is exclusive: this covers bank 0 cells 20 to 23. QuickestSuccess checks
    // that the cells on both sides of them are left alone.
    EXPECT_EQ(std::vector<std::uint8_t>(bank0.begin() + 20, bank0.begin() + 24),
              (std::vector<std::uint8_t>{0, 0, 96, 64}));
}

TEST(ProcedureTest, QuickestSuccess)
{
    FactoryRun run;
    // Has to be taken before Go, as it is the reference for the cells that the run must not touch.
    const auto before0 = run.unit.Sim().Bank(0);
    EXPECT_EQ(run.Go(), InitOutcome::Success);
    EXPECT_EQ(run.seam.messages, std::vector<std::string>{"K410 Ssuccessfully initialized."});
    // One message, shown at a cursor depth of 0: the wait cursor had already been taken down when
    // the operator saw the text.
    EXPECT_EQ(run.seam.cursorAtMessage, std::vector<int>{0});
    EXPECT_EQ(run.seam.depth, 0);
    EXPECT_FALSE(run.link.IsOpen());

    const auto lines = run.Lines();
    EXPECT_EQ(CountLines(lines, "equip?"), 2);
    // After identification: the pre-flight texts, the service command, then the equipment wait.
    const auto at = std::find(lines.begin(), lines.end(), "TERMINAL OFF");
    // The search is for the bare text, so it passes over the "TERMINAL OFF;ERR?" that opens the
    // connection and lands on the start of the pre-flight check.
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(std::vector<std::string>(at, at + 5),
              (std::vector<std::string>{"TERMINAL OFF", "ERR?", "VER?", "DAC 99,0", "equip?"}));
    const auto firstWrite =
        std::find_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("!!WRITE"); });
    // The complete download is 25 requests, all sent before the first write. Other tests lean on
    // this number: counted from 0, read 25 is the first request of the read-back.
    EXPECT_EQ(std::count_if(lines.begin(), firstWrite, IsRead), 25);
    ExpectReadBackOfTheWrittenChunks(lines);

    ExpectFactoryState(run.unit.Sim().Bank(0), run.unit.Sim().Bank(1), "SN-000123");
    // Cells outside the factory fields keep what the unit had.
    const auto after0 = run.unit.Sim().Bank(0);
    // Cells 0 to 19 here and 24 onwards in the next line; together with the four cells checked by
    // ExpectFactoryState this accounts for the whole of bank 0.
    EXPECT_TRUE(std::equal(after0.begin(), after0.begin() + 20, before0.begin()));
    EXPECT_TRUE(std::equal(after0.begin() + 24, after0.end(), before0.begin() + 24));
}

// The factory table is what reaches the unit: laying every row's value over the unit's
// banks after a run changes nothing.
TEST(ProcedureTest, UnitHoldsEveryFactoryTableValueAfterARun)
{
    FactoryRun run;
    ASSERT_EQ(run.Go(), InitOutcome::Success);
    // Placed in bank order, so that a field's bank number serves as the index.
    const std::vector<std::uint8_t> after[] = {run.unit.Sim().Bank(0), run.unit.Sim().Bank(1)};
    const std::string today = CalibrationDateText();
    for (const ee::FactoryField& field : ee::kFactoryFields) {
        std::vector<std::uint8_t> expected = after[field.bank];
        // Lays one row's value over a copy of what the unit holds. If the unit already has that
        // value the copy stays equal; comparing the whole bank also shows a row that reaches into
        // cells beyond its own.
        ee::PutFactoryValue(expected, field, "SN-000123", today);
        EXPECT_EQ(after[field.bank], expected) << ee::DisplayName(field) << " " << field.bank << ":" << field.address;
    }
}

TEST(ProcedureTest, SeamHearsOfTheReadBanksThenOfTheWrittenFields)
{
    FactoryRun run;
    // Both banks are saved before the run, because the seam is expected to have been shown the
    // unit's old contents, not the ones the upload leaves behind.
    const auto before0 = run.unit.Sim().Bank(0);
    const auto before1 = run.unit.Sim().Bank(1);
    ASSERT_EQ(run.Go(), InitOutcome::Success);
    const auto download = std::find(run.seam.events.begin(), run.seam.events.end(), "Downloading EE");
    ASSERT_NE(download, run.seam.events.end());
    // The backup comes between the download and the first change to the images.
    ASSERT_GE(run.seam.events.end() - download, 5);
    EXPECT_EQ(std::vector<std::string>(download, download + 5),
              (std::vector<std::string>{"Downloading EE", "banks read", "Saving the EE backup", "fields written",
                                        "Uploading changed EE cells"}));
    // The first pair of images is what was read, still equal to the unit's old banks; the second
    // pair, checked below, already holds the factory values. A backup made from the first pair
    // therefore keeps the old state.
    EXPECT_EQ(run.seam.readShadow0, before0);
    EXPECT_EQ(run.seam.readShadow1, before1);
    ExpectFactoryState(run.seam.writtenImage0, run.seam.writtenImage1, "SN-000123");
}

TEST(ProcedureTest, SeamHearsOfTheBanksReadBeforeAFailedDownloadStops)
{
    SimOptions options;
    // Counted from 0, this is the 21st of the 25 requests. Bank 0 is complete by then, which is
    // why its image must equal the unit's, while the fault falls within bank 1.
    options.wrongLengthReadIndex = 20;
    FactoryRun run(options);
    const auto before0 = run.unit.Sim().Bank(0);
    ASSERT_EQ(run.Go(), InitOutcome::DownloadFailed);
    EXPECT_EQ(CountLines(run.seam.events, "banks read"), 1);
    EXPECT_EQ(CountLines(run.seam.events, "fields written"), 0);
    EXPECT_EQ(run.seam.readShadow0, before0);
    // A bank that was not read to its end shows no cell values at all: every cell is still marked
    // unknown, so it cannot be taken for real unit data.
    EXPECT_TRUE(std::all_of(run.seam.readShadow1.begin(), run.seam.readShadow1.end(),
                            [](std::uint8_t b) { return b == ee::kUnknownCell; }));
}

TEST(ProcedureTest, UnitNeverReadyGetsThirtyQueries)
{
    FactoryRun run(NeverReadyUnit());
    const auto start = run.clock.TickCount();
    EXPECT_EQ(run.Go(), InitOutcome::EquipmentNotReady);
    // The lower bound is 4000 virtual ms: the 2000 ms service pause and four waits of 500 ms. It
    // agrees with the 4.0 or 4.1 s that the note below must report.
    EXPECT_GE(run.clock.TickCount() - start, 2000U + 4U * 500U);
    EXPECT_EQ(run.seam.messages,
              std::vector<std::string>{"Instrument failed to respond after a DAC 99,1 command, process aborted."});
    ASSERT_EQ(run.seam.notes.size(), 1U);
    // The seconds are the clock's as measured: a slow build's replies take a tenth longer.
    EXPECT_TRUE(std::regex_match(
        run.seam.notes[0],
        std::regex(
            R"(at the end of the wait, 4\.[01] s after "DAC 99,0", the unit answered "equip\?" with "0,BUSY", not "5\.\.\.")")))
        << run.seam.notes[0];
    EXPECT_EQ(run.seam.depth, 0);
    EXPECT_FALSE(run.link.IsOpen());
    const auto lines = run.Lines("LOCAL\r\n");
    EXPECT_EQ(CountLines(lines, "equip?"), 30);
    EXPECT_EQ(lines.back(), "LOCAL");
    // The download and upload come after the equipment wait, so a unit that never gets ready keeps
    // its EE as it was.
    EXPECT_EQ(run.unit.Sim().EeWriteCount(), 0);
}

// The procedure tries 38400 baud first. A unit set to 9600 is reached only by the second try, and
// from there the run has to end just like any other, with the same message and the same cells.
TEST(ProcedureTest, FallsBackTo9600)
{
    SimOptions options;
    options.baud = 9600;
    FactoryRun run(options);
    EXPECT_EQ(run.Go(), InitOutcome::Success);
    EXPECT_EQ(run.seam.messages.back(), "K410 Ssuccessfully initialized.");
    ExpectFactoryState(run.unit.Sim().Bank(0), run.unit.Sim().Bank(1), "SN-000123");
}

TEST(ProcedureTest, EachFailureEndsInItsMessageWithPortClosedAndCursorBalanced)
{
    // One way for a run to fail. `anythingSent` is false where the run must stop before a single
    // text reaches the unit: no port, a port that does not open, or a refused serial number.
    struct Case {
        const char* name;
        SimOptions options;
        int port;
        std::string serial;
        InitOutcome outcome;
        const char* message;
        bool anythingSent;
    };
    // One more than the 16 bytes the field can hold, the shortest serial number that is too long.
    const std::string serial17(17, '9');
    std::string seventeenAcute;
    for (int i = 0; i < 17; ++i) {
        // Each letter is two bytes in UTF-8, so 34 bytes are typed and 17 would be stored. The
        // limit applies to the stored form: sixteen of these letters would fit although they are
        // 32 bytes as typed.
        seventeenAcute += "\xC3\xA9"; // one Latin-1 byte each
    }
    // The read indexes count from 0 across the whole run. Index 20 falls in the download and
    // nothing has been written yet; index 25 is the first request after the upload, so the same
    // fault becomes a failed verification and the message changes to say that the unit must be
    // initialized again.
    const Case cases[] = {
        {"no port", {}, 0, "SN1", InitOutcome::NoPortSelected, "Please select a COM port first.", false},
        // The port is asked for first, before the serial number is looked at.
        {"no port and a serial too long",
         {},
         0,
         serial17,
         InitOutcome::NoPortSelected,
         "Please select a COM port first.",
         false},
        {"missing port", {}, 9, "SN1", InitOutcome::PortNotOpened, "Could not open instrument port.", false},
        {"silent unit", SilentUnit(), 7, "SN1", InitOutcome::PortNotOpened, "Could not open instrument port.", true},
        {"capital V", UnitWith([](SimOptions& o) { o.versionText = "V1.07"; }), 7, "SN1",
         InitOutcome::UnsupportedFirmware, "Unsupported firmware version, no changes made.", true},
        {"v2", UnitWith([](SimOptions& o) { o.versionText = "v2.00"; }), 7, "SN1", InitOutcome::UnsupportedFirmware,
         "Unsupported firmware version, no changes made.", true},
        {"v1 alone", UnitWith([](SimOptions& o) { o.versionText = "v1"; }), 7, "SN1", InitOutcome::UnsupportedFirmware,
         "Unsupported firmware version, no changes made.", true},
        {"download", UnitWith([](SimOptions& o) { o.wrongLengthReadIndex = 20; }), 7, "SN1",
         InitOutcome::DownloadFailed, "EE download failed, process aborted.", true},
        {"upload", UnitWith([](SimOptions& o) { o.silentAfterWrites = 3; }), 7, "SN1", InitOutcome::UploadFailed,
         "EE upload failed, process aborted. The unit must be initialized again.", true},
        {"read-back", UnitWith([](SimOptions& o) { o.wrongLengthReadIndex = 25; }), 7, "SN1", InitOutcome::VerifyFailed,
         "EE verify failed, process aborted. The unit must be initialized again.", true},
        {"serial too long",
         {},
         7,
         serial17,
         InitOutcome::SerialRefused,
         "The serial number is longer than 16 bytes, no changes made.",
         false},
        {"seventeen letters typed in UTF-8",
         {},
         7,
         seventeenAcute,
         InitOutcome::SerialRefused,
         "The serial number is longer than 16 bytes, no changes made.",
         false},
        {"a letter without a Latin-1 byte",
         {},
         7,
         "SN-\xC3\xA9\xE2\x82\xAC",
         InitOutcome::SerialRefused,
         "The serial number holds a character that cannot be stored, no changes made.",
         false},
        {"serial with carriage return",
         {},
         7,
         "SN\r1",
         InitOutcome::SerialRefused,
         "The serial number holds a control character, no changes made.",
         false},
        {"serial with line feed",
         {},
         7,
         "SN1\n",
         InitOutcome::SerialRefused,
         "The serial number holds a control character, no changes made.",
         false},
        {"serial with delete",
         {},
         7,
         "\x7fSN",
         InitOutcome::SerialRefused,
         "The serial number holds a control character, no changes made.",
         false},
        {"serial with unit separator",
         {},
         7,
         "S\x1fN",
         InitOutcome::SerialRefused,
         "The serial number holds a control character, no changes made.",
         false},
        {"serial with erased byte",
         {},
         7,
         "SN\xff",
         InitOutcome::SerialRefused,
         "The serial number holds a character that cannot be stored, no changes made.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh unit, link and seam for each case, so that neither a changed bank nor an earlier
        // message carries over to the next one.
        FactoryRun run(c.options, c.serial, c.port);
        const auto before = run.unit.Sim().Bank(1);
        EXPECT_EQ(run.Go(), c.outcome);
        EXPECT_EQ(run.seam.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(run.seam.cursorAtMessage, std::vector<int>{0});
        EXPECT_EQ(run.seam.depth, 0);
        EXPECT_FALSE(run.link.IsOpen());
        // "LOCAL" is expected only from a run that got a connection. The silent unit does receive
        // texts, but no connection comes about, so waiting for "LOCAL" there would be waiting for
        // a line that is not due.
        const bool endsWithLocal = c.anythingSent && c.outcome != InitOutcome::PortNotOpened;
        const auto lines = run.Lines(endsWithLocal ? "LOCAL\r\n" : nullptr);
        EXPECT_EQ(!lines.empty(), c.anythingSent);
        // A run that failed leaves out both the reset and the reboot, even when cells have already
        // been written.
        EXPECT_EQ(CountLines(lines, "*RST") + CountLines(lines, "!!REBOOT"), 0);
        // Only these two outcomes come after writes have begun. For all the others the unit's EE
        // must be untouched, both by its write counter and by the contents of bank 1.
        if (c.outcome != InitOutcome::UploadFailed && c.outcome != InitOutcome::VerifyFailed) {
            EXPECT_EQ(run.unit.Sim().EeWriteCount(), 0);
            EXPECT_EQ(run.unit.Sim().Bank(1), before);
        }
        if (endsWithLocal) {
            EXPECT_EQ(lines.back(), "LOCAL");
        }
    }
}

TEST(ProcedureTest, SerialNumberFieldEdges)
{
    // `serial` is what the operator types and `stored` the bytes expected in the field. They
    // differ where UTF-8 is turned into Latin-1: C3 A9 becomes the single byte E9.
    struct Case {
        std::string serial;
        std::string stored;
    };
    const Case cases[] = {
        {"", ""},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP"}, // fills the field: no zero byte
        {"SN 1", "SN 1"},
        // Typed text (UTF-8) is stored one Latin-1 byte a letter, as the log reads it back;
        // bytes that are not UTF-8 are stored as they are.
        {"SN-\xC3\xA9\xC3\xBC", "SN-\xE9\xFC"},
        {"ABCDEFGHIJKLMNO\xC3\xA9", "ABCDEFGHIJKLMNO\xE9"},
        {"SN-\xE9", "SN-\xE9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        FactoryRun run({}, c.serial);
        auto bank1 = run.unit.Sim().Bank(1);
        // Fills the serial number's 16 cells, 208 to 223, with a character that none of the cases
        // uses. Only changed cells are uploaded, so this makes each cell of the new text count as
        // a write, and it makes cells that were left alone easy to recognise.
        std::fill_n(bank1.begin() + 208, 16, std::uint8_t{'#'});
        run.unit.Sim().SetBank(1, bank1);

        EXPECT_EQ(run.Go(), InitOutcome::Success);
        const auto after = run.unit.Sim().Bank(1);
        EXPECT_EQ(FieldText(after, ee::kSerialNumber), c.stored);
        EXPECT_EQ(FieldText(after, ee::kModel), "K410");
        // Cells after the zero byte keep what the unit had.
        for (std::size_t i = 208 + c.stored.size() + 1; i < 224; ++i) {
            EXPECT_EQ(after[i], '#') << i;
        }
        // The record holds the converted text, not the typed bytes, so it can be compared with
        // what the unit has.
        EXPECT_EQ(run.record.serialAsked, c.stored);
        const auto lines = run.Lines();
        const int serialWrites = static_cast<int>(std::count_if(lines.begin(), lines.end(), [](const auto& l) {
            const int address = std::atoi(l.c_str() + 8);
            return l.starts_with("!!WRITE ") && address >= 208 && address < 224;
        }));
        // The zero byte counts as a write unless the text fills the field: "" gives 1, "SN 1"
        // gives 5, and 16 letters give 16, not 17.
        EXPECT_EQ(serialWrites, static_cast<int>(std::min<std::size_t>(c.stored.size() + 1, 16)));
    }
}

TEST(ProcedureTest, UnitAlreadyInFactoryStateReceivesNoWrite)
{
    // Serves only to produce banks in the factory state; the default serial number is used for
    // both runs, so the second one finds its own values in place.
    FactoryRun first;
    ASSERT_EQ(first.Go(), InitOutcome::Success);

    SimOptions options;
    FactoryRun second(options);
    second.unit.Sim().SetBank(0, first.unit.Sim().Bank(0));
    second.unit.Sim().SetBank(1, first.unit.Sim().Bank(1));
    EXPECT_EQ(second.Go(), InitOutcome::Success);
    // The upload compares the wanted cells with the downloaded ones and sends the differences.
    // With no difference the run still goes through to success.
    EXPECT_EQ(second.unit.Sim().EeWriteCount(), 0);
    EXPECT_EQ(second.seam.messages.back(), "K410 Ssuccessfully initialized.");
    // Nothing written, nothing read back: the download's 25 requests are all.
    const auto lines = second.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), IsRead), 25);
}

// With this brand nothing is known of the unit's cells, so there is no comparison to leave out the
// unchanged ones: every factory cell has to be sent, whatever the unit already holds.
TEST(ProcedureTest, SecondBrandReadsNothingAndWritesExactlyTheFactoryCells)
{
    SimOptions options;
    options.secondBrand = true;
    FactoryRun run(options, "SN-77");
    EXPECT_EQ(run.Go(), InitOutcome::Success);
    const auto lines = run.Lines("LOCAL\r\n");
    // The whole run, line by line: no read request at all, before the upload or after it.
    const std::vector<std::string> before = {
        "TERMINAL OFF;ERR?", "*IDN?",   "SN?",     "MODEL?",  "VER?",         "BUILD?", "CALDATE?",
        ":TEC:ITE?",         ":TEC:R?", ":TEC:T?", ":TEC:V?", "TERMINAL OFF", "ERR?",   "VER?",
        "DAC 99,0",          "equip?",  "equip?"};
    const std::vector<std::string> after = {"*RST", "!!REBOOT", "LOCAL"};
    // Keeps the iterator sums below within the transcript, and requires at least one line between
    // the fixed opening and the fixed end.
    ASSERT_GT(lines.size(), before.size() + after.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before.size())),
              before);
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(after.size()), lines.end()), after);
    // What lies between the opening and the end must be writes and nothing else, such as a query
    // slipped in between two cells.
    EXPECT_EQ(std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(before.size()),
                            lines.end() - static_cast<std::ptrdiff_t>(after.size()),
                            [](const std::string& l) { return !l.starts_with("!!WRITE "); }),
              0);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), IsRead), 0);

    // Equality of the sets rules out both a missing cell and an extra one, and WrittenCells itself
    // fails the test for a repeated one. Together they mean that each factory cell was sent
    // exactly once.
    EXPECT_EQ(WrittenCells(lines), AllFactoryCells("SN-77"));
    ExpectFactoryState(run.unit.Sim().Bank(0), run.unit.Sim().Bank(1), "SN-77");
}

// What one run leaves in the link's images must not decide what the next run sends.
TEST(ProcedureTest, SecondBrandGetsEveryFactoryCellWhateverRanBeforeOnTheLink)
{
    struct Case {
        const char* name;
        bool firstIsSecondBrand;
    };
    const Case cases[] = {
        {"two second-brand units", true},
        {"first brand, then second brand", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions first;
        first.secondBrand = c.firstIsSecondBrand;
        FactoryRun run(first, "SN-77");
        ASSERT_EQ(run.Go(), InitOutcome::Success);
        // Called for the wait alone. The first run's last lines must have arrived before the
        // transcript is cleared, or they would show up as part of the second run.
        run.Lines();

        SimOptions second;
        second.secondBrand = true;
        run.unit.Sim().SetOptions(second);
        run.unit.Sim().ClearTranscript();
        // A new seam, so that its messages are those of the second run only.
        RecordingSeam seam;
        // Runs directly on the link the first run used, with whatever images that run left in it.
        // Many factory cells have the same value for "SN-77" and "SN-78", so a comparison with
        // those old images would drop them from the upload, and the set below would come out too
        // small.
        EXPECT_EQ(FactoryProcedure(run.link, seam).Run(run.unit.Port(), "SN-78"), InitOutcome::Success);
        EXPECT_EQ(seam.messages, std::vector<std::string>{"K410 Ssuccessfully initialized."});
        EXPECT_EQ(WrittenCells(run.Lines()), AllFactoryCells("SN-78"));
        ExpectFactoryState(run.unit.Sim().Bank(0), run.unit.Sim().Bank(1), "SN-78");
    }
}

TEST(ProcedureTest, StrayLinesAreDrainedBeforeTheVersionCheck)
{
    SimOptions options;
    // Left in the input, these lines would be read as the answers to "ERR?" and "VER?", and a
    // stray line is no supported version. Success therefore shows that they were all cleared away
    // first.
    options.strayLinesAfterTerminalOff = 12;
    FactoryRun run(options);
    EXPECT_EQ(run.Go(), InitOutcome::Success);
}

// The counterpart of CountLines for texts that carry addresses and values, where only the
// beginning is fixed.
int CountIf(const std::vector<std::string>& lines, const char* prefix)
{
    return static_cast<int>(
        std::count_if(lines.begin(), lines.end(), [prefix](const auto& l) { return l.starts_with(prefix); }));
}

// A stop asked for at each step: the run ends there, says whether the unit was
// touched, sends neither reset nor reboot, and disconnects.
TEST(ProcedureInterruptTest, AtEachStepEndsThereAndDisconnects)
{
    // The flags say which kinds of text the unit must have received by the time the run ends. They
    // are checked in both directions, so a text sent too early fails as well as one left out.
    struct Case {
        const char* step;
        const char* message;
        bool dac, equip, reads, writes, readBack;
    };
    // Each stop comes as its step is announced, before the step has sent anything. That is why the
    // row for the upload has reads but no writes, and why its message is still the one for a unit
    // in service with its EE unchanged. From the read-back on, the message has to say that cells
    // were written.
    const Case cases[] = {
        {"Connecting at 38400 baud", kMsgInterrupted, false, false, false, false, false},
        {"Starting the service state", kMsgInterrupted, false, false, false, false, false},
        // Past the service command the unit is not as it was, though its EE is.
        {"Waiting for the instrument", kMsgInterruptedInService, true, false, false, false, false},
        {"Downloading EE", kMsgInterruptedInService, true, true, false, false, false},
        {"Uploading changed EE cells", kMsgInterruptedInService, true, true, true, false, false},
        {"Reading back the written EE cells", kMsgInterruptedAfterWrites, true, true, true, true, false},
        {"Resetting and rebooting", kMsgInterruptedAfterWrites, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        FactoryRun run;
        // Captures the run and the case by reference; both outlive Go, the only time at which the
        // callback is used.
        run.seam.onProgress = [&](std::string_view step) {
            if (step == c.step) {
                run.cancel.Raise();
            }
        };
        EXPECT_EQ(run.Go(), InitOutcome::Interrupted);
        EXPECT_EQ(run.seam.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(run.seam.cursorAtMessage, std::vector<int>{0});
        EXPECT_EQ(run.seam.depth, 0);
        EXPECT_FALSE(run.link.IsOpen());
        const auto lines = run.Lines("LOCAL\r\n");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "LOCAL");
        EXPECT_EQ(CountLines(lines, "*RST") + CountLines(lines, "!!REBOOT"), 0);
        EXPECT_EQ(CountLines(lines, "DAC 99,0") > 0, c.dac);
        EXPECT_EQ(CountLines(lines, "equip?") > 0, c.equip);
        EXPECT_EQ(CountIf(lines, "!!READ") > 0, c.reads);
        EXPECT_EQ(CountIf(lines, "!!WRITE") > 0, c.writes);
        if (c.writes) {
            // The last line is "LOCAL", so the one before it tells how far the run got: a write if
            // the stop came before the read-back, a read request if the read-back was completed.
            EXPECT_EQ(lines.end()[-2].starts_with("!!READ"), c.readBack) << lines.end()[-2];
        }
    }
}

// A stop while the stray lines after "TERMINAL OFF" are drained: nothing more is asked
// of the unit, neither the error query nor the version.
TEST(ProcedureInterruptTest, DuringTheDrainEndsBeforeTheNextExchange)
{
    SimOptions options;
    options.strayLinesAfterTerminalOff = 5;
    options.replyDelayMs = 40; // the drain is still reading when the stop comes
    FactoryRun run(options);
    // Lets the other thread leave its loop if the run ends without "TERMINAL OFF" ever arriving.
    // Without it the join below would never return.
    std::atomic<bool> ended{false};
    std::thread stopper([&] {
        while (!ended && run.unit.Sim().CountReceived("TERMINAL OFF") == 0) {
            usleep(100);
        }
        run.cancel.Raise();
    });
    EXPECT_EQ(run.Go(), InitOutcome::Interrupted);
    ended = true;
    stopper.join();
    EXPECT_EQ(run.seam.messages, std::vector<std::string>{kMsgInterrupted});
    const auto lines = run.Lines("LOCAL\r\n");
    const auto off = std::find(lines.begin(), lines.end(), "TERMINAL OFF");
    ASSERT_NE(off, lines.end());
    // Must match the whole rest of the transcript: after "TERMINAL OFF" comes the disconnect and
    // nothing in between.
    EXPECT_EQ(std::vector<std::string>(off + 1, lines.end()), std::vector<std::string>{"LOCAL"});
}

// Raises the token at the first sleep it sees once armed.
class RaisingPlatform final : public Platform {
public:
    // Keeps references to both, so the wrapped platform and the token must outlive this object.
    RaisingPlatform(Platform& inner, CancelToken& token) : inner_(inner), token_(token) {}
    std::uint32_t TickCount() override { return inner_.TickCount(); }
    void Sleep(std::uint32_t ms) override
    {
        // Sleeps first and raises afterwards, so the stop shows up only when this sleep is over. A
        // pause made of one long sleep would run its full length; it can end early only if it is
        // taken in short pieces with the token looked at between them.
        inner_.Sleep(ms);
        if (armed) {
            token_.Raise();
        }
    }
    void WaitReadable(int fd, std::uint32_t ms) override { inner_.WaitReadable(fd, ms); }
    void WaitWritable(int fd, std::uint32_t ms) override { inner_.WaitWritable(fd, ms); }
    void DebugOutput(std::string_view text) override { inner_.DebugOutput(text); }
    // Stays false until the test reaches the step it is about; sleeps before that, such as those
    // while connecting, must not stop the run.
    std::atomic<bool> armed{false};

private:
    Platform& inner_;
    CancelToken& token_;
};

TEST(ProcedureInterruptTest, ServicePauseEndsEarly)
{
    FactoryRun run;
    RaisingPlatform raising(run.clock, run.cancel);
    // Installed on top of the run's own clock and declared after it, so it is removed first,
    // before `raising` and then the clock go away. The time still comes from the virtual clock,
    // since every call is passed on.
    const ScopedPlatform scope(raising);
    std::uint32_t armedAt = 0;
    run.seam.onProgress = [&](std::string_view step) {
        if (step == "Starting the service state") {
            // The time is taken at the start of the step, so that connecting and the pre-flight
            // check do not count towards the limit below.
            armedAt = run.clock.TickCount();
            raising.armed = true;
        }
    };
    EXPECT_EQ(run.Go(), InitOutcome::Interrupted);
    EXPECT_LT(run.clock.TickCount() - armedAt, 1000U); // not the whole 2000 ms
    const auto lines = run.Lines("LOCAL\r\n");
    // The service command had gone out before the pause began, so exactly one is expected; the
    // equipment query belongs after the pause and must not appear.
    EXPECT_EQ(CountLines(lines, "DAC 99,0"), 1);
    EXPECT_EQ(CountLines(lines, "equip?"), 0);
    EXPECT_EQ(lines.back(), "LOCAL");
}

TEST(ProcedureInterruptTest, MidUploadStopsAfterTheWriteUnderWay)
{
    FactoryRun run;
    std::atomic<bool> done{false};
    std::thread watcher;
    run.seam.onProgress = [&](std::string_view step) {
        if (step != "Uploading changed EE cells") {
            return;
        }
        // Slow answers, so that the upload is surely under way when the flag goes up.
        auto options = run.unit.Sim().Options();
        options.replyDelayMs = 3;
        run.unit.Sim().SetOptions(options);
        // The target is relative to the writes so far, so the flag goes up once the unit has
        // stored three cells of this upload.
        const int before = run.unit.Sim().EeWriteCount();
        // `before` is copied because it belongs to the callback, which returns while the thread is
        // still running. `run` and `done` are taken by reference, as they last until after the
        // join.
        watcher = std::thread([&run, &done, before] {
            while (!done && run.unit.Sim().EeWriteCount() < before + 3) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            run.cancel.Raise();
        });
    };
    const InitOutcome outcome = run.Go();
    // Releases the thread if the run ended before three cells were written; otherwise it would
    // wait for a count that can no longer be reached.
    done = true;
    watcher.join();
    EXPECT_EQ(outcome, InitOutcome::Interrupted);
    EXPECT_EQ(run.seam.messages, std::vector<std::string>{kMsgInterruptedAfterWrites});
    const auto lines = run.Lines("LOCAL\r\n");
    EXPECT_EQ(lines.back(), "LOCAL");
    // The write under way is finished and is the last thing sent before the disconnect.
    EXPECT_TRUE(lines.end()[-2].starts_with("!!WRITE")) << lines.end()[-2]; // no read-back, no reset
    // The flag is raised only after the third stored write, hence at least 3. The upper limit
    // shows that the upload was broken off and did not simply run to its end.
    EXPECT_GE(CountIf(lines, "!!WRITE"), 3);
    EXPECT_LT(CountIf(lines, "!!WRITE"), 30); // a full upload writes more than 30 cells
}

TEST(CalibrationDateTest, EnglishMonthWhateverTheLocale)
{
    const std::regex shape(R"(\d\d-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d\d)");
    const std::string plain = CalibrationDateText();
    EXPECT_TRUE(std::regex_match(plain, shape)) << plain;

    // With a null pointer setlocale only reports the current setting. The name is copied into a
    // string because a later call may overwrite the buffer it points to.
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr && std::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr) {
        GTEST_SKIP() << "no German or French locale installed";
    }
    // Both locales write a decimal comma, so this confirms that the switch took effect. Without it
    // the test could pass while still running in the original locale.
    ASSERT_EQ(std::localeconv()->decimal_point, std::string(","));
    const std::string localised = CalibrationDateText();
    // The locale belongs to the whole process, so it is put back as soon as the text has been
    // made, ahead of the comparison.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_EQ(localised, plain);
}

} // namespace
} // namespace molvex

namespace molvex {
namespace {

// Whether a run's writes were read back, and where the operator and the log hear of it.
TEST(ReadBackTest, SaidWhereverARunWasNotReadBack)
{
    struct Case {
        const char* name;
        bool secondBrand;
        bool verify;
        bool readBack;
        const char* note; // what the note below the success message holds; empty for none
    };
    // The last row has two reasons for not reading back. The brand is the one that must be named,
    // since turning the read-back on would not change anything for such a unit.
    const Case cases[] = {
        {"first brand", false, true, true, ""},
        {"second brand", true, true, false, "second brand, whose EE is never read"},
        {"read-back left out", false, false, false, "not read back"},
        {"second brand, read-back left out", true, false, false, "second brand, whose EE is never read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        options.secondBrand = c.secondBrand;
        FactoryRun run(options);
        run.verify = c.verify;
        ASSERT_EQ(run.Go(), InitOutcome::Success);
        EXPECT_EQ(run.seam.messages, std::vector<std::string>{kMsgSuccess});
        const auto lines = run.Lines("LOCAL\r\n");
        // Searches from the end, so the range from rbegin to here holds just the lines after the
        // last write. The download's requests come before the writes and are not counted.
        const auto lastWrite =
            std::find_if(lines.rbegin(), lines.rend(), [](const std::string& l) { return l.starts_with("!!WRITE"); });
        EXPECT_EQ(std::count_if(lines.rbegin(), lastWrite, IsRead) > 0, c.readBack);
        // True only if the read-back took place; a successful run without one must not be recorded
        // as verified.
        EXPECT_EQ(run.record.verified, c.readBack);
        if (*c.note == '\0') {
            EXPECT_TRUE(run.seam.notes.empty()) << run.seam.notes.front();
            EXPECT_TRUE(run.record.verifyNote.empty()) << run.record.verifyNote;
        } else {
            ASSERT_EQ(run.seam.notes.size(), 1U);
            EXPECT_NE(run.seam.notes[0].find(c.note), std::string::npos) << run.seam.notes[0];
            // The operator and the record get the same wording, so the log cannot say something
            // else than the screen did.
            EXPECT_EQ(run.record.verifyNote, run.seam.notes[0]);
        }
    }
}

// Each failure names its cause below its message.
TEST(FailureCauseTest, NamedBelowTheMessage)
{
    // `unit` changes the default simulator options into those of the faulty unit. The pattern is
    // searched for, not matched as a whole, so each row sets its own anchors; the first leaves its
    // end open because further text follows the line break.
    struct Case {
        const char* name;
        std::function<void(SimOptions&)> unit;
        InitOutcome outcome;
        const char* pattern; // the note, as a regular expression; "@" stands for the unit's device
    };
    // A double quote inside the unit's answer appears in the note as the four characters \x22, so
    // that it cannot be confused with the quotes around the answer. The addresses follow from the
    // read index, counted from 0: index 3 is address 3 * 32 = 96, and index 25 starts again at
    // address 0 of bank 0 for the read-back.
    const Case cases[] = {
        {"hang-up mid-upload", [](SimOptions& o) { o.hangupAfterWrites = 3; }, InitOutcome::DeviceLost,
         "^The device @ was removed or the unit hung up\\.\n"},
        {"silent mid-upload", [](SimOptions& o) { o.silentAfterWrites = 3; }, InitOutcome::UploadFailed,
         "^the unit stopped answering at bank [01] address [0-9]+$"},
        {"late answer read as the version", [](SimOptions& o) { o.versionText = "0,\"No error\""; },
         InitOutcome::UnsupportedFirmware, "^The unit answered \"0,\\\\x22No error\\\\x22\" to \"VER\\?\"\\.$"},
        {"other firmware", [](SimOptions& o) { o.versionText = "v2.00"; }, InitOutcome::UnsupportedFirmware,
         "^The unit answered \"v2\\.00\" to \"VER\\?\"\\.$"},
        {"short chunk in the download", [](SimOptions& o) { o.wrongLengthReadIndex = 3; }, InitOutcome::DownloadFailed,
         "^the unit's answer to the read of 32 cells at bank 0 address 96 was not 32 cells$"},
        {"short chunk in the read-back", [](SimOptions& o) { o.wrongLengthReadIndex = 25; }, InitOutcome::VerifyFailed,
         "^the unit's answer to the read of 32 cells at bank 0 address 0 was not 32 cells$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        c.unit(options);
        FactoryRun run(options);
        const std::string device = run.unit.Sim().DevicePath();
        EXPECT_EQ(run.Go(), c.outcome);
        ASSERT_EQ(run.seam.notes.size(), 1U);
        std::string pattern = c.pattern;
        if (const auto at = pattern.find('@'); at != std::string::npos) {
            // The device path is known only once the simulated unit exists, so it is put into the
            // pattern here and not in the table.
            pattern.replace(at, 1, device);
        }
        EXPECT_TRUE(std::regex_search(run.seam.notes[0], std::regex(pattern))) << run.seam.notes[0];
        EXPECT_FALSE(run.link.IsOpen());
    }
}

// A unit that answers a write's error query with an error has not stored it: whichever
// brand, read back or not, the run ends at that write as at an unanswered one.
TEST(RefusedWriteTest, EndsTheUploadAtTheFirstRefusal)
{
    // Neither the brand nor `verify` may make a difference: the refusal is seen in the answer to
    // the write itself, long before a read-back could find the wrong cell.
    struct Case {
        const char* name;
        bool secondBrand;
        bool verify;
    };
    const Case cases[] = {
        {"first brand", false, true},
        {"first brand, no read-back", false, false},
        {"second brand", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions options;
        options.secondBrand = c.secondBrand;
        options.refuseWrites = true;
        FactoryRun run(options);
        run.verify = c.verify;
        // Taken before the run, to show at the end that the refused write has left the bank as it
        // was.
        const std::vector<std::uint8_t> bank1Before = run.unit.Sim().Bank(1);
        EXPECT_EQ(run.Go(), InitOutcome::UploadFailed);
        EXPECT_EQ(run.seam.messages, std::vector<std::string>{kMsgUploadFailed});
        ASSERT_EQ(run.seam.notes.size(), 1U);
        EXPECT_TRUE(
            std::regex_match(run.seam.notes[0],
                             std::regex("bank [01] address [0-9]+: the unit answered -222,\"Data out of range\"")))
            << run.seam.notes[0];
        EXPECT_EQ(run.record.outcome, "upload-failed");
        // A cell counts as written only when the unit has accepted it, so the one refused attempt
        // leaves the count at 0 although its line was sent.
        EXPECT_EQ(run.record.cellsWritten, 0);
        const auto lines = run.Lines("LOCAL\r\n");
        // Exactly one write line: the refused cell is not tried again and no other cell follows
        // it.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) { return l.starts_with("!!WRITE"); }),
                  1);
        EXPECT_EQ(CountLines(lines, "*RST"), 0);
        EXPECT_EQ(CountLines(lines, "!!REBOOT"), 0);
        EXPECT_EQ(lines.back(), "LOCAL");
        EXPECT_EQ(run.unit.Sim().Bank(1), bank1Before);
        EXPECT_FALSE(run.link.IsOpen());
    }
}

// The unit goes away at a step: the run ends once the exchange under way is over,
// headlined as the lost device (whatever the step saw next: no answer to "VER?", no
// unit at the other rate) and with the device named below it.
TEST(LostDeviceTest, EndsTheStepAtOnceNamingTheDevice)
{
    // Each row sets either `step` or `received` and leaves the other null; the code below uses
    // that to choose how the hang-up is brought about.
    struct Case {
        const char* step;     // the hang-up comes as this step begins...
        const char* received; // ...or once the unit has received this text, before it answers
        bool neverReady;
        const char* message;
    };
    // From the upload on, the message is the one for a unit whose cells may have changed, even
    // though the hang-up comes as the step is announced and before its first write.
    const Case cases[] = {
        {nullptr, "*IDN?", false, kMsgDeviceLost},
        {nullptr, "MODEL?", false, kMsgDeviceLost},
        {nullptr, "TERMINAL OFF", false, kMsgDeviceLost},
        {nullptr, "ERR?", false, kMsgDeviceLost},
        {"Starting the service state", nullptr, false, kMsgDeviceLost},
        {"Waiting for the instrument", nullptr, true, kMsgDeviceLost},
        {"Downloading EE", nullptr, false, kMsgDeviceLost},
        {"Uploading changed EE cells", nullptr, false, kMsgDeviceLostAfterWrites},
        {"Reading back the written EE cells", nullptr, false, kMsgDeviceLostAfterWrites},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step != nullptr ? c.step : c.received);
        SimOptions options;
        // For the row about the equipment wait the unit must not become ready, so that the loss
        // falls within the waiting.
        options.equipReadyAfter = c.neverReady ? -1 : 0;
        if (c.received != nullptr) {
            options.replyDelayMs = 40; // the hang-up comes while the text's answer is held back
        }
        FactoryRun run(options);
        const std::string device = run.unit.Sim().DevicePath();
        std::uint32_t lostAt = 0;
        // Notes the time and closes the line as the step begins, so the step's first exchange
        // already meets a lost device. Rows without a step pass through here without effect.
        run.seam.onProgress = [&](std::string_view step) {
            if (c.step != nullptr && step == c.step) {
                lostAt = run.clock.TickCount();
                run.unit.Sim().Stop(); // the line hangs up
            }
        };
        // Ends the watching thread if the run finishes before the awaited text has come; the join
        // below depends on it.
        std::atomic<bool> ended{false};
        std::thread hangUp;
        if (c.received != nullptr) {
            hangUp = std::thread([&] {
                while (!ended && run.unit.Sim().CountReceived(c.received) == 0) {
                    usleep(200);
                }
                run.unit.Sim().Stop();
            });
        }
        const InitOutcome outcome = run.Go();
        ended = true;
        // The thread was started only for rows with `received`, and joining one that never started
        // would throw.
        if (hangUp.joinable()) {
            hangUp.join();
        }
        EXPECT_EQ(outcome, InitOutcome::DeviceLost);
        EXPECT_EQ(run.record.outcome, "device-lost");
        EXPECT_EQ(run.seam.messages, std::vector<std::string>{c.message});
        ASSERT_FALSE(run.seam.notes.empty());
        // Only the start of the note is fixed. Further text may follow, depending on the step at
        // which the device was lost.
        EXPECT_TRUE(run.seam.notes[0].starts_with("The device " + device + " was removed or the unit hung up."))
            << run.seam.notes[0];
        // `lostAt` is set only in the progress callback, so the time can be judged for these rows
        // alone. The limit is the longest single time-out, 2000 ms, and 100 ms to spare.
        if (c.step != nullptr) {
            // Not a round of queries and pauses more on a closed port: at most the exchange under
            // way, whose time-out is 2000 ms for a chunk read and 1500 ms for the rest.
            EXPECT_LE(run.clock.TickCount() - lostAt, 2000U + 100U);
        }
        EXPECT_FALSE(run.link.IsOpen());
        EXPECT_EQ(run.seam.depth, 0);
    }
}

// A port another run holds at the first try and lets go before the second: the cause
// says so, not that no unit answered.
TEST(FailureCauseTest, PortHeldByAnotherRunAtTheFirstTry)
{
    // The unit never answers, so once the port is free the second try fails for a different reason
    // than the first, and both reasons have to appear in the note.
    FactoryRun run(SilentUnit());
    CSerialPort other;
    // Holds the port before the run starts, so the try at 38400 baud finds it taken.
    ASSERT_TRUE(other.Open(run.unit.Port(), 38400)) << other.OpenFailure();
    run.seam.onProgress = [&](std::string_view step) {
        // Lets go as the second try is announced, before the port is opened again; the try at 9600
        // baud can then open it.
        if (step == "Connecting at 9600 baud") {
            other.Close();
        }
    };
    EXPECT_EQ(run.Go(), InitOutcome::PortNotOpened);
    EXPECT_EQ(run.seam.messages, std::vector<std::string>{kMsgCannotOpen});
    ASSERT_EQ(run.seam.notes.size(), 1U);
    // Both tries are named in their order, each with its own rate and cause. A note with the last
    // cause alone would hide that the unit was never asked at 38400 baud.
    EXPECT_TRUE(std::regex_search(run.seam.notes[0],
                                  std::regex("^at 38400 baud: .*held.*; at 9600 baud the port opened, but no unit "
                                             "answered$")))
        << run.seam.notes[0];
}

} // namespace
} // namespace molvex
