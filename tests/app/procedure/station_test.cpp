// The station's records of a run: the EE backup taken before the first write, the
// restore that writes one back, and the station log's line for every outcome.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>

#include "app/procedure/factory_procedure.h"
#include "app/procedure/run_setup.h"
#include "app/station/station_files.h"
#include "tests/app/procedure/recording_seam.h"
#include "sim/ee_image.h"
#include "tests/support/file_text.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/unit_options.h"
#include "tests/support/virtual_platform.h"

namespace molvex {
namespace {

namespace fs = std::filesystem;
using k410sim::SimOptions;
using testing::FileLines;
using testing::NeverReadyUnit;
using testing::ReadFile;
using testing::RecordingSeam;
using testing::ScopedPlatform;
using testing::SimulatedUnit;
using testing::UnitWith;
using testing::VirtualPlatform;

// `filter` applied by jq to one JSON line; jq's raw output without its last line feed.
std::string Jq(const std::string& filter, const std::string& line)
{
    // The process id in the name keeps two test programs running at once from writing each other's
    // file. Within one program the calls follow one another, and each removes its file before it
    // returns.
    const fs::path file = fs::temp_directory_path() / ("station-test-" + std::to_string(::getpid()) + ".json");
    // The unnamed stream ends with this statement, so the line is flushed and closed before jq
    // opens the file.
    std::ofstream(file, std::ios::binary) << line << '\n';
    // The filter stands between single quotes for the shell, so it may hold double quotes but no
    // single quote of its own. With `2>&1` jq's complaint about a line that is not JSON becomes
    // part of the result and shows up in the failed comparison. The exit status that `-e` sets is
    // not looked at.
    const std::string command = "jq -e -r '" + filter + "' " + file.string() + " 2>&1";
    std::string out;
    // If the shell cannot be started the result stays empty, which fails a comparison with any
    // text that is not.
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) {
            out.append(buffer, n);
        }
        ::pclose(p);
    }
    fs::remove(file);
    // One line feed goes, the one jq puts after the value. A value such as "a\n" is printed as
    // "a\n\n" and comes back as "a\n".
    if (out.ends_with('\n')) {
        out.pop_back();
    }
    return out;
}

// Turns a backup's fixed-size bank into the vector type that the simulator's Bank() copies are
// kept in, so that the two can be compared directly.
template <std::size_t N>
std::vector<std::uint8_t> Bytes(const std::array<std::uint8_t, N>& a)
{
    return {a.begin(), a.end()};
}

// Runs the procedure against a simulated unit and reads back the files it leaves. A test calls
// StartUnit first, then Go or Restore, then looks at LogLines, BackupFiles and the seam. The seam
// gathers messages and notes over all runs of a test, so a test that checks them after a second
// run clears them in between.
class StationTest : public ::testing::Test {
protected:
    // `realMicrosPerMs`: 400 gives the shortest time-out, a cell write's 1000 ms, 400 ms
    // of real time for the simulator's thread to answer on a loaded machine; a run whose
    // unit never answers can go faster.
    void StartUnit(SimOptions options = {}, std::uint32_t realMicrosPerMs = 400)
    {
        // The platform scope was made from the old clock, so it has to end before the next line
        // replaces that clock. On the first call there is nothing to end.
        scoped.reset();
        clock = std::make_unique<VirtualPlatform>(1000, realMicrosPerMs);
        scoped = std::make_unique<ScopedPlatform>(*clock);
        // The new unit is built before the assignment destroys an old one, so for a moment both
        // would exist. A test that starts a second unit resets `unit` itself beforehand.
        unit = std::make_unique<SimulatedUnit>(std::move(options));
    }

    // One factory run with `port` and `serial` as they stand at the call, so a test sets them
    // first. Whatever the outcome, the link must be closed again and the seam's depth back at 0.
    // These are EXPECTs because gtest's ASSERT macros cannot be used in a function that returns a
    // value.
    InitOutcome Go()
    {
        CTecInstrument link;
        const InitOutcome outcome = RunProcedure({.link = link, .op = seam, .records = seam},
                                                 [&](FactoryProcedure& p) { return p.Run(port, serial); });
        EXPECT_FALSE(link.IsOpen());
        EXPECT_EQ(seam.depth, 0);
        return outcome;
    }

    // Writes `backup` back through the same seam and on the same `port` as Go. It names its own
    // program, so the log can tell its line from a factory run's, where the name is left at its
    // default.
    InitOutcome Restore(const ee::Backup& backup, bool force)
    {
        CTecInstrument link;
        return RunProcedure({.link = link, .op = seam, .records = seam, .program = "k410-init"},
                            [&](FactoryProcedure& procedure) { return procedure.Restore(port, backup, force); });
    }

    std::vector<std::string> LogLines() const { return FileLines(StationLogPath()); }

    // The paths keep the order ListBackups gives. Tests rely on it when they take index 0 for the
    // factory run's backup and index 1 for the one a later restore took.
    std::vector<std::string> BackupFiles() const
    {
        std::vector<std::string> files;
        for (const BackupListing& entry : ListBackups()) {
            files.push_back(entry.path);
        }
        return files;
    }

    // A regular file where a folder should be, so that nothing can be made inside it
    // (the tests may run as root, whom permissions do not stop).
    std::string Blocked(const std::string& name) const
    {
        // The file is made among the unit's own files, so StartUnit must have run before this is
        // called.
        std::string path = unit->Ports().File(name);
        std::ofstream(path) << "not a folder\n";
        return path;
    }

    // Members are destroyed in reverse order: the unit goes first, then the platform scope, then
    // the clock that the scope was made from. Keep these three in this order.
    std::unique_ptr<VirtualPlatform> clock;
    std::unique_ptr<ScopedPlatform> scoped;
    std::unique_ptr<SimulatedUnit> unit;
    int port = 7;
    // Differs from the serial number the simulated unit starts with, so a record that mixed up the
    // number asked for and the number found would fail.
    std::string serial = "SN-000123";
    RecordingSeam seam;
};

TEST_F(StationTest, FullRunLeavesABackupOfTheBanksAsTheyWere)
{
    StartUnit();
    // Copies taken now, because the run is about to change the cells. The backup is compared with
    // these and not with the unit afterwards.
    const std::vector<std::uint8_t> before0 = unit->Sim().Bank(0);
    const std::vector<std::uint8_t> before1 = unit->Sim().Bank(1);
    ASSERT_EQ(Go(), InitOutcome::Success);

    const std::vector<std::string> files = BackupFiles();
    ASSERT_EQ(files.size(), 1U);
    EXPECT_TRUE(files[0].starts_with(unit->Ports().DataHome() + "/molvex-settings-update/backups/")) << files[0];
    std::string error;
    const std::optional<ee::Backup> backup = LoadBackup(files[0], &error);
    ASSERT_TRUE(backup) << error;
    EXPECT_EQ(Bytes(backup->bank0), before0);
    EXPECT_EQ(Bytes(backup->bank1), before1);
    // The identity is the one held before the run's writes, while `serialAsked` below is the
    // number the run was told to write.
    EXPECT_EQ(backup->serialNumber, k410sim::kDefaultSerialNumber);
    EXPECT_EQ(backup->model, k410sim::kDefaultModel);
    EXPECT_EQ(backup->calDate, k410sim::kDefaultCalDate);
    EXPECT_EQ(backup->firmware, "v1.07");
    EXPECT_EQ(backup->port, "COM7");
    EXPECT_EQ(backup->device, unit->Sim().DevicePath());
    EXPECT_EQ(backup->serialAsked, "SN-000123");
    EXPECT_EQ(backup->program, kDesktopProgramName);

    // No temporary file is left beside it.
    int entries = 0;
    // Counted from the folder itself and not through ListBackups, so that a leftover of any name
    // counts too.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(files[0]).parent_path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1);

    // The backup replays on the simulator, which leaves the file as it was.
    const std::string text = ReadFile(files[0]);
    SimOptions replay;
    replay.eeFile = files[0];
    k410sim::Simulator sim(replay);
    ASSERT_TRUE(sim.Start(&error)) << error;
    EXPECT_EQ(sim.Bank(0), before0);
    EXPECT_EQ(sim.Bank(1), before1);
    // The cell is changed before the stop so that a simulator which saved its banks into the file
    // it was started from would leave a different text there.
    sim.SetCell(1, 0, 0x42);
    sim.Stop();
    EXPECT_EQ(ReadFile(files[0]), text);
}

TEST_F(StationTest, SuccessLogLine)
{
    StartUnit();
    const std::vector<std::uint8_t> before0 = unit->Sim().Bank(0);
    const std::vector<std::uint8_t> before1 = unit->Sim().Bank(1);
    ASSERT_EQ(Go(), InitOutcome::Success);
    // Counts the cells whose value differs after the run, over both banks: a cell going from 0x41
    // to 0x42 adds one, a cell that keeps 0x41 adds none. The log's `cells_written` must equal
    // this sum, so a cell that already held its value must not be counted there.
    int changed = 0;
    for (int bank = 0; bank < 2; ++bank) {
        const auto now = unit->Sim().Bank(bank);
        const auto& was = bank == 0 ? before0 : before1;
        for (std::size_t i = 0; i < now.size(); ++i) {
            changed += now[i] != was[i] ? 1 : 0;
        }
    }
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1U);
    const std::string& line = lines[0];
    EXPECT_EQ(Jq(".outcome", line), "success");
    EXPECT_EQ(Jq(".message", line), kMsgSuccess);
    EXPECT_EQ(Jq(".program", line), kDesktopProgramName);
    EXPECT_EQ(Jq(".action", line), "init");
    EXPECT_EQ(Jq(".port", line), "COM7");
    EXPECT_EQ(Jq(".device", line), unit->Sim().DevicePath());
    EXPECT_EQ(Jq(".serial_asked", line), "SN-000123");
    // Still the old number although the run has succeeded: `identity` is what was read before the
    // writes.
    EXPECT_EQ(Jq(".identity.serial_number", line), k410sim::kDefaultSerialNumber);
    EXPECT_EQ(Jq(".identity.model", line), k410sim::kDefaultModel);
    EXPECT_EQ(Jq(".identity.calibration_date", line), k410sim::kDefaultCalDate);
    EXPECT_EQ(Jq(".identity.firmware", line), "v1.07");
    EXPECT_EQ(Jq(".cells_written", line), std::to_string(changed));
    EXPECT_EQ(Jq(".verified", line), "true");
    // jq prints JSON's null as the word null, which is what the comparison expects.
    EXPECT_EQ(Jq(".verify_note", line), "null");
    EXPECT_EQ(Jq(".identified.serial_number", line), k410sim::kDefaultSerialNumber);
    EXPECT_EQ(Jq(".identified.version", line), "v1.07");
    EXPECT_EQ(Jq(".backup", line), BackupFiles().at(0));
    EXPECT_EQ(Jq(".duration_ms > 2000", line), "true") << "the service pause alone is 2 s";
    // The pattern asks for a date, a T, eight digits or colons for hh:mm:ss, and a closing Z for
    // UTC. Its escaped double quotes reach jq unchanged because the shell sees them inside single
    // quotes.
    EXPECT_EQ(Jq(".time | test(\"^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z$\")", line), "true");
}

TEST_F(StationTest, UnwritableBackupFolderStopsTheRunBeforeAnyWrite)
{
    StartUnit();
    const std::vector<std::uint8_t> before1 = unit->Sim().Bank(1);
    // Blocks the data folder alone. The log lives under the state folder, so the failed run can
    // still be logged and its line is checked below.
    setenv("XDG_DATA_HOME", Blocked("data-home").c_str(), 1);
    EXPECT_EQ(Go(), InitOutcome::BackupFailed);
    EXPECT_EQ(seam.messages, std::vector<std::string>{kMsgBackupFailed});
    ASSERT_EQ(seam.notes.size(), 1U);
    EXPECT_NE(seam.notes[0].find("data-home"), std::string::npos) << seam.notes[0];
    // The count would also catch a write of the value a cell already held, which comparing the
    // banks cannot show.
    EXPECT_EQ(unit->Sim().EeWriteCount(), 0);
    EXPECT_EQ(unit->Sim().Bank(1), before1);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(Jq(".outcome", lines[0]), "backup-failed");
    EXPECT_EQ(Jq(".backup", lines[0]), "null");
    EXPECT_EQ(Jq(".backup_note | contains(\"data-home\")", lines[0]), "true");
    EXPECT_EQ(Jq(".cells_written", lines[0]), "0");
}

// One way for a run to stop, with what its log line must then hold. In the cases below
// `identityRead` is set only where `identified` is too, since the unit answers its queries before
// its banks are downloaded.
struct EarlyStop {
    // Becomes the last part of the test's name, so gtest allows only letters, digits and
    // underscores here.
    const char* name;
    SimOptions options;
    int port;
    std::string serial;
    // The spelling used in the log, written out here and not taken from OutcomeName, so that a
    // changed name is noticed.
    const char* outcome;
    std::string message;
    bool identified; // the unit answered its identity queries
    // The download succeeded, so the log has an `identity` and a backup was taken. The test
    // derives both expectations from this one flag.
    bool identityRead;
};

class EarlyStops : public StationTest, public ::testing::WithParamInterface<EarlyStop> {};

TEST_P(EarlyStops, LeaveOneLogLine)
{
    const EarlyStop& p = GetParam();
    // A negative `equipReadyAfter` picks the faster clock: at 100 real microseconds per virtual
    // millisecond, a wait of 1000 ms costs 100 ms of real time where 400 would cost 400 ms.
    StartUnit(p.options, p.options.equipReadyAfter < 0 ? 100 : 400);
    port = p.port;
    serial = p.serial;
    EXPECT_NE(Go(), InitOutcome::Success);
    // The whole list is compared, so a second message to the operator would fail as well as a
    // wrong one.
    EXPECT_EQ(seam.messages, std::vector<std::string>{p.message});
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1U);
    const std::string& line = lines[0];
    EXPECT_EQ(Jq(".outcome", line), p.outcome);
    EXPECT_EQ(Jq(".message", line), p.message);
    EXPECT_EQ(Jq(".serial_asked", line), p.serial);
    EXPECT_EQ(Jq(".identity != null", line), p.identityRead ? "true" : "false");
    // Whatever stopped the run, a unit that was identified is named.
    if (p.identified) {
        EXPECT_EQ(Jq(".identified.serial_number", line), k410sim::kDefaultSerialNumber);
        EXPECT_EQ(Jq(".identified.model", line), k410sim::kDefaultModel);
        EXPECT_EQ(Jq(".identified.calibration_date", line), k410sim::kDefaultCalDate);
        EXPECT_EQ(Jq(".identified.build", line), "1234");
        // Taken from the case's own options, so the unsupported version is expected in the log
        // just as the unit reported it.
        EXPECT_EQ(Jq(".identified.version", line), p.options.versionText);
        EXPECT_EQ(Jq(".identified.idn | startswith(\"Molvex Instruments,K410,SN-000001,\")", line), "true");
    } else {
        EXPECT_EQ(Jq(".identified", line), "null");
    }
    EXPECT_EQ(Jq(".verified", line), "false");
    // The backup is taken before the upload, and only then.
    EXPECT_EQ(Jq(".backup != null", line), p.identityRead ? "true" : "false");
}

// The cases follow the run's progress, from refusals before the port is opened to a failed upload.
// The case with both port 0 and a refused serial number fixes the precedence: the missing port is
// reported. The upload case lets one write through before the unit falls silent, so its backup
// already exists, while the failed download leaves none.
INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyStops,
    ::testing::Values(
        EarlyStop{"SerialRefused", {}, 7, "SERIAL-TOO-LONG-17", "serial-refused", kMsgSerialTooLong, false, false},
        EarlyStop{"NoPortSelected", {}, 0, "SN-1", "no-port-selected", kMsgSelectPort, false, false},
        EarlyStop{"NoPortSelectedWithARefusedSerial",
                  {},
                  0,
                  "SERIAL-TOO-LONG-17",
                  "no-port-selected",
                  kMsgSelectPort,
                  false,
                  false},
        EarlyStop{"PortNotOpened", {}, 9, "SN-1", "port-not-opened", kMsgCannotOpen, false, false},
        EarlyStop{"UnsupportedFirmware", UnitWith([](SimOptions& o) { o.versionText = "v2.00"; }), 7, "SN-1",
                  "unsupported-firmware", kMsgUnsupportedFirmware, true, false},
        EarlyStop{"EquipmentNotReady", NeverReadyUnit(), 7, "SN-1", "equipment-not-ready", kMsgNoEquipment, true,
                  false},
        EarlyStop{"DownloadFailed", UnitWith([](SimOptions& o) { o.wrongLengthReadIndex = 3; }), 7, "SN-1",
                  "download-failed", kMsgDownloadFailed, true, false},
        EarlyStop{"UploadFailed", UnitWith([](SimOptions& o) { o.silentAfterWrites = 1; }), 7, "SN-1", "upload-failed",
                  kMsgUploadFailed, true, true}),
    [](const ::testing::TestParamInfo<EarlyStop>& p) { return p.param.name; });

// A null `backup` also appears when saving fails, so the note is what tells the two apart. Here
// the run succeeds, the unit is named under `identified`, and `identity` stays null.
TEST_F(StationTest, SecondBrandHasNothingToSaveAndTheLogSaysSo)
{
    SimOptions options;
    options.secondBrand = true;
    StartUnit(options);
    ASSERT_EQ(Go(), InitOutcome::Success);
    EXPECT_TRUE(BackupFiles().empty());
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(Jq(".backup", lines[0]), "null");
    EXPECT_EQ(Jq(".backup_note | contains(\"nothing to save\")", lines[0]), "true");
    EXPECT_EQ(Jq(".verified", lines[0]), "false");
    EXPECT_EQ(Jq(".verify_note | contains(\"second brand\")", lines[0]), "true");
    EXPECT_EQ(Jq(".identified.idn | startswith(\"Pendrix\")", lines[0]), "true");
    EXPECT_EQ(Jq(".identity", lines[0]), "null");
}

// The port's entry is made between the look-up of where it leads and the open: the log
// and the backup name the device that was opened.
TEST_F(StationTest, DeviceIsTheOneThePortOpened)
{
    StartUnit({}, 400);
    const std::string device = unit->Sim().DevicePath();
    // Nothing leads from COM8 to the unit until the callback below makes this entry, so a look-up
    // made earlier cannot find the device.
    const std::string entry = unit->Ports().Path() + "/COM8";
    port = 8;
    seam.onProgress = [&](std::string_view step) {
        // The text must match the reported step exactly; otherwise the link is not made and port 8
        // leads nowhere. The step must also come once only, since create_symlink throws when the
        // entry exists.
        if (step == "Connecting at 38400 baud") {
            fs::create_symlink(device, entry);
        }
    };
    ASSERT_EQ(Go(), InitOutcome::Success);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(Jq(".device", lines[0]), device);
    std::string error;
    const std::optional<ee::Backup> backup = LoadBackup(BackupFiles().at(0), &error);
    ASSERT_TRUE(backup) << error;
    EXPECT_EQ(backup->device, device);
    EXPECT_EQ(backup->port, "COM8");
}

TEST_F(StationTest, LogThatCannotBeWrittenDoesNotStopTheRun)
{
    StartUnit();
    // Only the log's folder is blocked. The data folder is left usable, because a failed backup
    // would stop the run, whereas a failed log must not.
    setenv("XDG_STATE_HOME", Blocked("state-home").c_str(), 1);
    EXPECT_EQ(Go(), InitOutcome::Success);
    EXPECT_EQ(seam.messages, std::vector<std::string>{kMsgSuccess});
    // The operator still gets the success message, and the trouble with the log arrives separately
    // as a single note.
    ASSERT_EQ(seam.notes.size(), 1U);
    EXPECT_TRUE(seam.notes[0].starts_with("Station log not written: ")) << seam.notes[0];
    EXPECT_EQ(unit->Sim().Cell(1, ee::kModel.address), 'K');
}

TEST_F(StationTest, LogLinesCarryAnySerialNumberAsJson)
{
    StartUnit();
    // Quotes, a backslash and a byte above 0x7F (read as Latin-1) are stored; control
    // characters are refused, and the refusal's line still carries them.
    const struct {
        std::string serial;
        InitOutcome outcome;
        // The serial number as UTF-8. Byte 0xC3 read as Latin-1 is the character U+00C3, which
        // UTF-8 writes as the two bytes C3 83. Bytes below 0x80 stay as they are, so the second
        // case looks the same on both sides.
        std::string asJqReadsIt;
    } cases[] = {
        {"a\"b\\c\xC3", InitOutcome::Success, "a\"b\\c\xC3\x83"},
        {"a\x01\t\n\x7F\"", InitOutcome::SerialRefused, "a\x01\t\n\x7F\""},
    };
    for (const auto& c : cases) {
        serial = c.serial;
        ASSERT_EQ(Go(), c.outcome);
        // Both cases run on one unit and append to one log, so the last line is the one this run
        // wrote.
        const std::vector<std::string> lines = LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(Jq(".serial_asked", lines.back()), c.asJqReadsIt);
        EXPECT_EQ(Jq(".outcome", lines.back()), OutcomeName(c.outcome));
    }
    // A line feed written raw from the second serial number would split its line and raise this
    // count.
    EXPECT_EQ(LogLines().size(), 2U) << "one line a run, whatever the serial number holds";
}

TEST_F(StationTest, RestoreReturnsTheUnitToItsBackup)
{
    StartUnit();
    const std::vector<std::uint8_t> before0 = unit->Sim().Bank(0);
    const std::vector<std::uint8_t> before1 = unit->Sim().Bank(1);
    ASSERT_EQ(Go(), InitOutcome::Success);
    // Makes sure there is something to undo; without a change, a restore that did nothing would
    // pass the checks below.
    ASSERT_NE(unit->Sim().Bank(1), before1);
    std::string error;
    const std::optional<ee::Backup> backup = LoadBackup(BackupFiles().at(0), &error);
    ASSERT_TRUE(backup) << error;

    seam.messages.clear();
    // The factory run's closing LOCAL has to be in the transcript before it is cleared, or it
    // would land among the restore's exchanges. After the clearing, the count of reboots below
    // covers the restore alone.
    testing::TranscriptEndingWith(unit->Sim(), "LOCAL\r\n");
    unit->Sim().ClearTranscript();
    // The simulator's write count runs on from the factory run, so the restore's own writes are
    // the difference from this value.
    const int writesBefore = unit->Sim().EeWriteCount();
    // The unit now bears SN-000123, not the backup's `serialNumber`, yet the restore must go
    // through without force. The backup also keeps the number that was asked for.
    ASSERT_EQ(Restore(*backup, false), InitOutcome::Success);
    EXPECT_EQ(seam.messages, std::vector<std::string>{kMsgRestored});
    EXPECT_EQ(unit->Sim().Bank(0), before0);
    EXPECT_EQ(unit->Sim().Bank(1), before1);
    testing::TranscriptEndingWith(unit->Sim(), "LOCAL\r\n");
    EXPECT_EQ(unit->Sim().CountReceived("!!REBOOT"), 1);

    // The restore took its own backup first: of the unit as the factory run left it.
    const std::vector<std::string> files = BackupFiles();
    ASSERT_EQ(files.size(), 2U);
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(Jq(".action", lines[1]), "restore");
    EXPECT_EQ(Jq(".program", lines[1]), "k410-init");
    EXPECT_EQ(Jq(".cells_written", lines[1]), std::to_string(unit->Sim().EeWriteCount() - writesBefore));
    const std::string second = Jq(".backup", lines[1]);
    EXPECT_NE(second, Jq(".backup", lines[0]));
    const std::optional<ee::Backup> taken = LoadBackup(second, &error);
    ASSERT_TRUE(taken) << error;
    // The number the factory run wrote, which shows that this backup was taken after that run and
    // before the restore put the old number back.
    EXPECT_EQ(taken->serialNumber, "SN-000123");
}

// A unit whose model field was not the factory model before the run: the run's backup
// still restores without --force, and the unit is as it was.
TEST_F(StationTest, RestoreUndoesARunThatChangedTheModel)
{
    StartUnit();
    // This edited copy goes back into the unit before the run, so it also serves as the expected
    // bank 1 at the end.
    std::vector<std::uint8_t> bank1 = unit->Sim().Bank(1);
    ee::PutText(bank1, ee::kModel, "K400-OLD");
    unit->Sim().SetBank(1, bank1);
    const std::vector<std::uint8_t> before0 = unit->Sim().Bank(0);
    ASSERT_EQ(Go(), InitOutcome::Success);
    // The run has replaced the model, so the unit and its backup now differ in it, and the restore
    // below has to accept that.
    ASSERT_EQ(std::string(ee::GetText(unit->Sim().Bank(1), ee::kModel)), "K410");
    std::string error;
    const std::optional<ee::Backup> backup = LoadBackup(BackupFiles().at(0), &error);
    ASSERT_TRUE(backup) << error;
    EXPECT_EQ(backup->model, "K400-OLD");

    seam.messages.clear();
    EXPECT_EQ(Restore(*backup, false), InitOutcome::Success);
    EXPECT_EQ(seam.messages, std::vector<std::string>{kMsgRestored});
    EXPECT_EQ(unit->Sim().Bank(0), before0);
    EXPECT_EQ(unit->Sim().Bank(1), bank1);
}

// A restore that stops once it has written says what the unit holds: so many of the
// backup's cells, the rest as the restore's own backup of the unit keeps them.
TEST_F(StationTest, RestoreThatFailsMidwaySaysWhatTheUnitHolds)
{
    struct Case {
        const char* name;
        // `writesSoFar` is needed because the simulator counts writes from its start. If the
        // factory run made 20, then `w + 3` is 23, which is reached by the restore's third write.
        std::function<void(SimOptions&, int writesSoFar)> unit;
        InitOutcome outcome;
        const char* message;
        // Falling silent after three writes leaves 3 confirmed, and the fourth goes unanswered.
        // Hanging up after three leaves 2, since the third is stored but its answer never arrives.
        const char* confirmed; // cells written and answered
        // An @ stands for the path of the backup the restore takes, which is not known until it
        // has run.
        const char* note;      // the end of the last cause line
    };
    const Case cases[] = {
        {"refused", [](SimOptions& o, int) { o.refuseWrites = true; }, InitOutcome::UploadFailed,
         kMsgRestoreUploadFailed, "0", "restore (saved in @)."},
        {"unanswered", [](SimOptions& o, int w) { o.silentAfterWrites = w + 3; }, InitOutcome::UploadFailed,
         kMsgRestoreUploadFailed, "3", "restore (saved in @), the one whose write went unanswered perhaps excepted."},
        {"hung up", [](SimOptions& o, int w) { o.hangupAfterWrites = w + 3; }, InitOutcome::DeviceLost,
         // the third write is stored, and the line hangs up before its answer
         kMsgRestoreDeviceLostAfterWrites, "2", "perhaps excepted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unit.reset(); // its port entry goes before the next unit's comes
        StartUnit();
        ASSERT_EQ(Go(), InitOutcome::Success);
        std::string error;
        const std::optional<ee::Backup> backup = LoadBackup(BackupFiles().at(0), &error);
        ASSERT_TRUE(backup) << error;
        // Starts from the options in force, so that the case changes one fault and nothing else.
        // The fault is set after the factory run, which has to succeed first.
        SimOptions options = unit->Sim().Options();
        c.unit(options, unit->Sim().EeWriteCount());
        unit->Sim().SetOptions(options);
        seam.messages.clear();
        seam.notes.clear();
        EXPECT_EQ(Restore(*backup, false), c.outcome);
        EXPECT_EQ(seam.messages, std::vector<std::string>{c.message});
        ASSERT_EQ(seam.notes.size(), 1U);
        // The count must open a line, so an expected 3 is not found inside "13 of the". The total
        // is left open because it depends on how many cells the factory run changed.
        EXPECT_TRUE(std::regex_search(seam.notes[0], std::regex("(^|\n)" + std::string(c.confirmed) +
                                                                " of the [0-9]+ cells the backup "
                                                                "changes were written; the others hold what the unit "
                                                                "held before the ")))
            << seam.notes[0];
        std::string end = c.note;
        if (const auto at = end.find('@'); at != std::string::npos) {
            // Index 1 is the restore's own backup, taken before its first write. The hung-up case
            // has no @ in its text and keeps it as it is.
            end.replace(at, 1, BackupFiles().at(1));
        }
        EXPECT_TRUE(seam.notes[0].ends_with(end)) << seam.notes[0];
    }
}

TEST_F(StationTest, RestoreRefusesAnotherUnitUnlessForced)
{
    StartUnit();
    const std::vector<std::uint8_t> before1 = unit->Sim().Bank(1);
    ASSERT_EQ(Go(), InitOutcome::Success);
    std::string error;
    const std::optional<ee::Backup> backup = LoadBackup(BackupFiles().at(0), &error);
    ASSERT_TRUE(backup) << error;

    // Another unit on the same port.
    std::vector<std::uint8_t> other = unit->Sim().Bank(1);
    // Only the serial number is changed, so it alone must be enough for the restore to take this
    // for another unit.
    ee::PutText(other, ee::kSerialNumber, "SN-999");
    unit->Sim().SetBank(1, other);
    // Taken after the factory run, so that the check below proves the refused restore wrote no
    // cell at all.
    const int writes = unit->Sim().EeWriteCount();
    seam.messages.clear();
    EXPECT_EQ(Restore(*backup, false), InitOutcome::OtherUnit);
    EXPECT_EQ(seam.messages, std::vector<std::string>{kMsgRestoreOtherUnit});
    ASSERT_FALSE(seam.notes.empty());
    EXPECT_NE(seam.notes.back().find("SN-999"), std::string::npos) << seam.notes.back();
    EXPECT_EQ(unit->Sim().EeWriteCount(), writes);
    EXPECT_EQ(Jq(".outcome", LogLines().back()), "other-unit");

    // The same backup on the same unit: force is the only difference from the refused call. The
    // whole of bank 1 must then match, the planted serial number included.
    EXPECT_EQ(Restore(*backup, true), InitOutcome::Success);
    EXPECT_EQ(unit->Sim().Bank(1), before1);
}

} // namespace
} // namespace molvex
