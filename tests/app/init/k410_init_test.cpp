// k410-init in-process on the virtual clock, for the outcomes that take tens of
// seconds of instrument time and for what --show-fields reports.

#include "app/cli/exit_status.h"
#include "app/init/k410_init.h"
#include "app/init/init_options.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/procedure/local_date.h"
#include "app/station/station_database.h"
#include "app/station/station_files.h"
#include "instrument/ee_backup_text.h"
#include "instrument/ee_layout.h"
#include "sim/k410_simulator.h"
#include "tests/app/init/init_in_process.h"
#include "tests/support/child_process.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/unit_options.h"
#include "tests/support/virtual_platform.h"

namespace molvex {
namespace {

using testing::LastLine;
using testing::NeverReadyUnit;
using testing::ScopedPlatform;
using testing::SilentUnit;
using testing::SimulatedUnit;
using testing::VirtualPlatform;

// Drives the installer inside the test process against a simulated unit and judges it by exit
// status, printed text, EE banks and the bytes the unit received. A test first makes its
// SimulatedUnit, sometimes with options that make it misbehave, then calls Run, which leaves the
// captured output in out_ and err_ for the checks that follow. The fixture's clock is in place
// before the test body starts and outlives the unit declared there. Tests that compare before and
// after copy the banks ahead of the run, and backup tests edit files between runs.
class CliOnVirtualClock : public ::testing::Test {
protected:
    // Each call replaces out_ and err_, so whatever a test needs from one run has to be checked or
    // copied before the next.
    int Run(std::vector<std::string> words)
    {
        testing::InitRun run = testing::RunInitInProcess(std::move(words));
        out_ = std::move(run.out);
        err_ = std::move(run.err);
        return run.status;
    }

    // The --show-fields row for the field at `place` ("bank:address").
    std::string Row(const std::string& place) const
    {
        std::istringstream in(out_);
        for (std::string line; std::getline(in, line);) {
            // The spaces on both sides keep a short place from matching a longer one: " 1:8 " is
            // not found in a row for 1:80. The first matching line wins.
            if (line.find(" " + place + " ") != std::string::npos) {
                return line;
            }
        }
        // Returned in place of an empty string so that a failed comparison names the missing
        // place. It begins with neither "* " nor two spaces, so it fails the marker checks too.
        return "(no row " + place + ")";
    }

    // Must stay declared ahead of `scoped`, which is constructed from it. Members are destroyed in
    // reverse order, so the scope ends while the clock still exists.
    VirtualPlatform clock;
    ScopedPlatform scoped{clock};
    std::string out_;
    std::string err_;
};

// One way a run can stop. `name` becomes the end of the test's name, `options` shape the simulated
// unit, and `message` is the one line expected on standard output.
struct SlowStop {
    const char* name;
    k410sim::SimOptions options;
    std::string message;
};

class SlowStops : public CliOnVirtualClock, public ::testing::WithParamInterface<SlowStop> {};

TEST_P(SlowStops, EndWithTheMessageAndStatusOne)
{
    SimulatedUnit unit(GetParam().options);
    EXPECT_EQ(Run({"--port", "7", "--serial", "SN-9"}), cli::kExitStopped);
    // Compares the whole of standard output, so an extra line fails as surely as a wrong message.
    EXPECT_EQ(out_, GetParam().message + "\n");
}

// The index counts from zero, so 3 is the fourth read request. That lies inside the download,
// before anything has been written, which is why the run ends with the download message.
k410sim::SimOptions ShortEeReply()
{
    k410sim::SimOptions o;
    o.wrongLengthReadIndex = 3;
    return o;
}

// One write is let through before the unit goes quiet, which places the failure in the upload, not
// in the download before it.
k410sim::SimOptions SilentAfterFirstWrite()
{
    k410sim::SimOptions o;
    o.silentAfterWrites = 1;
    return o;
}

k410sim::SimOptions FirstReadBackFails()
{
    k410sim::SimOptions o;
    // Download requests have indexes 0 to 24. If the download ever takes a different number of
    // requests, this index has to move with it, or the bad reply lands in another phase and brings
    // another message.
    o.wrongLengthReadIndex = 25; // the first request after the download's 25
    return o;
}

INSTANTIATE_TEST_SUITE_P(Cases, SlowStops,
                         ::testing::Values(SlowStop{"Silent", SilentUnit(), kMsgCannotOpen},
                                           SlowStop{"FirstReadBackFails", FirstReadBackFails(), kMsgVerifyFailed},
                                           SlowStop{"NeverReady", NeverReadyUnit(), kMsgNoEquipment},
                                           SlowStop{"ShortEeReply", ShortEeReply(), kMsgDownloadFailed},
                                           SlowStop{"SilentAfterFirstWrite", SilentAfterFirstWrite(),
                                                    kMsgUploadFailed}),
                         [](const ::testing::TestParamInfo<SlowStop>& p) { return p.param.name; });

// Everything the unit received in a whole run; the read-back requests after the
// first write left out when `withoutReadBack`.
std::string RunTranscript(k410sim::Simulator& sim, bool withoutReadBack)
{
    std::string text = testing::TranscriptEndingWith(sim, "LOCAL\r\n");
    if (withoutReadBack) {
        // The search starts at the first write, so the download's requests stay in the text. With
        // no write at all the inner find gives npos, the outer one then finds nothing, and the
        // text is returned whole. After an erase `at` stays put, because the following text has
        // moved up to it.
        for (auto at = text.find("!!READ ", text.find("!!WRITE ")); at != std::string::npos;
             at = text.find("!!READ ", at)) {
            // Removes one request with its carriage return. For "!!READ 0, 0, 32" the return is 15
            // characters on, so 16 are erased.
            text.erase(at, text.find('\r', at) + 1 - at);
        }
    }
    return text;
}

TEST_F(CliOnVirtualClock, NoVerifySendsTheSameBytesLessTheReadBack)
{
    SimulatedUnit verifying;
    // Copied before the run changes the unit. The second unit is given these cells, so that a
    // difference in the bytes sent can come from the option alone.
    const auto bank0 = verifying.Sim().Bank(0);
    const auto bank1 = verifying.Sim().Bank(1);
    ASSERT_EQ(Run({"--port", "7", "--serial", "SN-5"}), cli::kExitSuccess) << err_;
    const std::string withReadBack = RunTranscript(verifying.Sim(), false);
    // The first simulator is stopped before the second unit is set up for the same port. Its
    // transcript and banks are still read further down.
    verifying.Sim().Stop();

    SimulatedUnit plain;
    plain.Sim().SetBank(0, bank0);
    plain.Sim().SetBank(1, bank1);
    ASSERT_EQ(Run({"--port", "7", "--serial", "SN-5", "--no-verify"}), cli::kExitSuccess) << err_;
    const std::string without = RunTranscript(plain.Sim(), false);

    // Shows that the verifying run did send something more. Without this, the comparison after it
    // would also hold if neither run read back.
    EXPECT_NE(withReadBack, without);
    EXPECT_EQ(RunTranscript(verifying.Sim(), true), without);
    EXPECT_EQ(without.find("!!READ ", without.find("!!WRITE ")), std::string::npos);
    EXPECT_EQ(plain.Sim().Bank(1), verifying.Sim().Bank(1));
    // Said on standard error, not on the wire.
    EXPECT_NE(err_.find("k410-init: The written cells were not read back"), std::string::npos) << err_;
}

class SerialBytes : public CliOnVirtualClock, public ::testing::WithParamInterface<std::string> {};

// The argument is stored as given: not trimmed, bytes that are not UTF-8 not re-encoded
// (typed UTF-8 is stored in Latin-1: the procedure's tests), and empty means one zero byte.
TEST_P(SerialBytes, ReachTheUnitUnchanged)
{
    SimulatedUnit unit;
    // A copy of the cells from before the run, needed for the check on the field's tail.
    const std::vector<std::uint8_t> old = unit.Sim().Bank(1);
    ASSERT_EQ(Run({"--port", "7", "--serial", GetParam()}), cli::kExitSuccess) << out_ << err_;

    const std::vector<std::uint8_t> bank1 = unit.Sim().Bank(1);
    const auto field = bank1.begin() + ee::kSerialNumber.address;
    const std::size_t n = GetParam().size();
    // The length comes from the parameter's size, so spaces count: " SN 1 " must fill cells 0 to 5
    // with the zero in cell 6. For the empty argument this comparison is of two empty strings, and
    // the zero check below does the work.
    EXPECT_EQ(std::string(field, field + static_cast<std::ptrdiff_t>(n)), GetParam());
    EXPECT_EQ(field[static_cast<std::ptrdiff_t>(n)], 0);
    // Cells after the zero keep what the unit had.
    for (auto i = static_cast<int>(n) + 1; i < ee::kSerialNumber.width; ++i) {
        const auto at = static_cast<std::size_t>(ee::kSerialNumber.address + i);
        EXPECT_EQ(bank1[at], old[at]) << "cell " << at;
    }
}

// The parameters hold spaces, a byte outside ASCII or nothing, none of which can stand in a test
// name, so names are picked by index. The list must keep the order of the values below and grow
// with them, since the index is not checked.
std::string SerialBytesName(const ::testing::TestParamInfo<std::string>& c)
{
    static const char* const kNames[] = {"Empty", "SpacesAround", "NonAscii"};
    return kNames[c.index];
}

// The hexadecimal escape ends at the hyphen, which is no hexadecimal digit, so the last value is
// three bytes: E9, '-' and '7'.
INSTANTIATE_TEST_SUITE_P(Cases, SerialBytes, ::testing::Values("", " SN 1 ", "\xE9-7"), SerialBytesName);

TEST_F(CliOnVirtualClock, ShowFieldsGivesTheUnitsValuesBeforeAndAfter)
{
    SimulatedUnit unit;
    const std::vector<std::uint8_t> old = unit.Sim().Bank(1);
    // Text from before the run, for the as-read column. Reading the bank after the run would give
    // the new serial number instead.
    const std::string oldSerial(ee::GetText(old, ee::kSerialNumber));
    const std::string oldDate(ee::GetText(old, ee::kCalDate));
    ASSERT_EQ(Run({"--port", "7", "--serial", "SN-0042", "--show-fields"}), cli::kExitSuccess) << err_;
    EXPECT_EQ(LastLine(out_), kMsgSuccess);

    const std::string date = CalibrationDateText();
    // `asRead` is looked for anywhere in the row, while `now` must be its end. An empty `asRead`
    // is found in any string, so the two numeric rows are checked for their marker and new value
    // alone.
    const struct {
        const char* place;
        std::string asRead;
        std::string now;
    } rows[] = {
        {"1:208", "\"" + oldSerial + "\"", "\"SN-0042\""},
        {"1:240", "\"" + oldDate + "\"", "\"" + date + "\""},
        {"1:8", "", "3500"},
        {"0:20", "", "3.5"},
    };
    for (const auto& row : rows) {
        const std::string line = Row(row.place);
        // A star marks a field whose value the run changed. The model row further down has two
        // spaces there because its value stayed the same.
        EXPECT_EQ(line.substr(0, 2), "* ") << line;
        EXPECT_NE(line.find(row.asRead), std::string::npos) << line;
        EXPECT_EQ(line.substr(line.size() - row.now.size()), row.now) << line;
    }
    EXPECT_EQ(Row("1:224").substr(0, 2), "  ") << "model was K410 already";
}

TEST_F(CliOnVirtualClock, ShowFieldsOfTheSecondBrandHasNothingAsRead)
{
    k410sim::SimOptions options;
    options.secondBrand = true;
    SimulatedUnit unit(options);
    ASSERT_EQ(Run({"--port", "7", "--serial", "SN-0042", "--show-fields"}), cli::kExitSuccess) << err_;
    const std::string line = Row("1:208");
    // A question mark stands where the old value would be, since this unit's cells were not
    // downloaded. The request count at the end of the test confirms that from the unit's side.
    EXPECT_NE(line.find(" ? "), std::string::npos) << line;
    // Nine characters: the seven of SN-0042 and its two quotation marks.
    EXPECT_EQ(line.substr(line.size() - 9), "\"SN-0042\"") << line;
    EXPECT_EQ(unit.Sim().CountReceived("!!READ 0, 0, 32"), 0);
}

// The firmware version is refused before any EE access, so there is no table to print. The
// sentence about the fields takes its place, and the message still comes last.
TEST_F(CliOnVirtualClock, ShowFieldsSaysSoWhenNothingWasRead)
{
    k410sim::SimOptions options;
    options.versionText = "v2.00";
    SimulatedUnit unit(options);
    EXPECT_EQ(Run({"--port", "7", "--serial", "SN-1", "--show-fields"}), cli::kExitStopped);
    EXPECT_EQ(out_, std::string("Factory fields: nothing was read from or written to the unit.\n") +
                        kMsgUnsupportedFirmware + "\n");
}

// A backup of the unit's EE as it is now.
ee::Backup BackupOf(SimulatedUnit& unit)
{
    ee::Backup backup;
    const auto bank0 = unit.Sim().Bank(0);
    const auto bank1 = unit.Sim().Bank(1);
    // std::copy does not check the destination, so the backup's banks must be at least as large as
    // the simulator's.
    std::copy(bank0.begin(), bank0.end(), backup.bank0.begin());
    std::copy(bank1.begin(), bank1.end(), backup.bank1.begin());
    // Has to follow both copies, because the identity is taken from the banks just filled in.
    ee::TakeIdentityFromBanks(backup);
    return backup;
}

TEST_F(CliOnVirtualClock, RestoreRefusesAFileThatIsNotAWholeBackupBeforeOpeningThePort)
{
    SimulatedUnit unit;
    const std::string text = ee::FormatBackup(BackupOf(unit));
    const std::string file = unit.Ports().File("cut.k410ee");
    // Five bytes short of the full text, so the end of the backup is missing. The stream is a
    // temporary and closes at the end of this statement, so the file is complete on disk before
    // the run reads it.
    std::ofstream(file, std::ios::binary) << text.substr(0, text.size() - 5);

    EXPECT_EQ(Run({"--restore", file, "--port", "7"}), cli::kExitUsage);
    EXPECT_NE(err_.find("is not a whole EE backup"), std::string::npos) << err_;
    EXPECT_EQ(out_, "");
    // An empty transcript is the proof that the refusal came first: not even an identification
    // query reached the unit.
    EXPECT_EQ(unit.Sim().Transcript(), "");
}

TEST_F(CliOnVirtualClock, RestoreWritesBackTheBackupAndListBackupsShowsBoth)
{
    SimulatedUnit unit;
    // The state the restore must bring back, copied before the first run overwrites it.
    const auto before1 = unit.Sim().Bank(1);
    ASSERT_EQ(Run({"--port", "7", "--serial", "SN-0042"}), cli::kExitSuccess) << err_;
    const std::vector<BackupListing> backups = ListBackups();
    ASSERT_EQ(backups.size(), 1U);

    // The listing's line for the backup is its whole path, given to --restore as it stands.
    ASSERT_EQ(Run({"--list-backups"}), cli::kExitSuccess);
    // Steps over the listing's first line, a heading. The path is the second line, cut at its own
    // newline.
    const std::size_t first = out_.find('\n') + 1;
    const std::string listed = out_.substr(first, out_.find('\n', first) - first);
    EXPECT_EQ(listed, backups[0].path) << out_;

    ASSERT_EQ(Run({"--restore", listed, "--port", "7"}), cli::kExitSuccess) << err_;
    EXPECT_EQ(out_, std::string(kMsgRestored) + "\n");
    EXPECT_EQ(unit.Sim().Bank(1), before1);

    ASSERT_EQ(Run({"--list-backups"}), cli::kExitSuccess);
    EXPECT_NE(out_.find(backups[0].path + "\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("serial number \"SN-000001\"  model \"K410\""), std::string::npos) << out_;
    // The restore backs up the unit before writing, and at that moment the unit held the first
    // run's serial number. The listing therefore shows both the original serial number and this
    // one.
    EXPECT_NE(out_.find("serial number \"SN-0042\""), std::string::npos) << "the restore's own backup\n" << out_;
}

TEST_F(CliOnVirtualClock, ListBackupsLetsNothingCraftedReachTheTerminal)
{
    SimulatedUnit unit; // its folders
    ee::Backup backup;
    // Terminal control bytes are planted in each text field set here and in the file names as
    // well, because the listing prints both.
    backup.time = "2026-03-05T14:07:09Z\x1b]0;owned\x07";
    // The literal is split because a hexadecimal escape takes in as many digits as follow:
    // unsplit, the 2 would become part of the \x9b escape.
    backup.port = "COM7\x9b"
                  "2J";
    backup.program = "k410-init\x1b[8m";
    backup.serialNumber = "SN\x1b[31m";
    const std::string folder = BackupFolder();
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/20260305T140709Z-COM7-\x1b[41m.k410ee", std::ios::binary) << ee::FormatBackup(backup);
    // Starts like a backup but has no cells, so it takes the listing's other path, where a file is
    // shown with the reason it could not be used.
    std::ofstream(folder + "/broken\x1b[5m.k410ee", std::ios::binary) << "K410 EE backup 1\ntime \"\x1b[1m\"\n";

    ASSERT_EQ(Run({"--list-backups"}), cli::kExitSuccess);
    for (const char raw : {'\x1b', '\x9b', '\x07'}) {
        EXPECT_EQ(out_.find(raw), std::string::npos) << out_;
    }
    // Escaping keeps the information: each control byte appears as a backslash, an x and two
    // capital hexadecimal digits, with the text around it unchanged.
    for (const std::string shown :
         {"20260305T140709Z-COM7-\\x1B[41m.k410ee\n", "2026-03-05T14:07:09Z\\x1B]0;owned\\x07", "COM7\\x9B2J",
          "(taken by k410-init\\x1B[8m before ", "\"SN\\x1B[31m\"", "broken\\x1B[5m.k410ee\n"}) {
        EXPECT_NE(out_.find(shown), std::string::npos) << shown << " in\n" << out_;
    }
}

// Files that are no backup or batch file are refused with the reason, before a port
// opens, and never block: a FIFO, a device without end, a file far too big.
TEST_F(CliOnVirtualClock, InputFilesAreBoundedRegularFiles)
{
    SimulatedUnit unit;
    // Nothing opens this FIFO for writing, so an ordinary blocking open for reading would wait
    // without end.
    const std::string fifo = unit.Ports().File("units.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string big = unit.Ports().File("big.txt");
    {
        std::ofstream out(big, std::ios::binary);
        // Each filler line is 16 bytes. With the limit at 1048576 the loop runs 65537 times,
        // because of the <=, and writes 1048592 bytes, just over it. The valid entry comes after
        // that, so the file is refused for its length and not for lacking a unit.
        for (std::size_t n = 0; n <= kMaxBatchFileBytes; n += 16) {
            out << "# filler line..\n";
        }
        out << "7 SN-1\n";
    }
    struct Case {
        std::vector<std::string> args;
        std::string refusal;
    };
    const Case cases[] = {
        {{"--batch", fifo}, "is not a regular file: it is a FIFO"},
        {{"--batch", "/dev/zero"}, "is not a regular file: it is a character device"},
        {{"--batch", big}, "is too long: more than 1048576 bytes"},
        {{"--restore", fifo, "--port", "7"}, "is not a regular file: it is a FIFO"},
        {{"--restore", big, "--port", "7"}, "is too long"},
    };
    for (const Case& c : cases) {
        // In each case the second word is the file's path, which tells the cases apart in a
        // failure report.
        SCOPED_TRACE(c.args.at(1));
        EXPECT_EQ(Run(c.args), cli::kExitUsage);
        EXPECT_NE(err_.find(c.refusal), std::string::npos) << err_;
        EXPECT_EQ(out_, "");
    }
    EXPECT_EQ(unit.Sim().Transcript(), "");

    // Among the backups, a FIFO is listed with its reason; the listing does not wait on it.
    std::filesystem::create_directories(BackupFolder());
    ASSERT_EQ(::mkfifo((BackupFolder() + "/20260101T000000Z-COM7-x.k410ee").c_str(), 0600), 0);
    ASSERT_EQ(Run({"--list-backups"}), cli::kExitSuccess);
    EXPECT_NE(out_.find("20260101T000000Z-COM7-x.k410ee\n    not a regular file: it is a FIFO"), std::string::npos)
        << out_;
}

// station.ini and the outbox are read only as regular files of their own: a FIFO or a
// planted link is refused at once, naming the file, and nothing reaches the unit.
TEST_F(CliOnVirtualClock, StationSettingsAndOutboxAreRegularFilesNeverLinks)
{
    SimulatedUnit unit;
    const std::string ini = StationSettingsPath();
    std::filesystem::create_directories(std::filesystem::path(ini).parent_path());
    ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    const std::string iniRefusal =
        "k410-init: Station settings not read: " + ini + " is not a regular file: it is a FIFO\n";
    // Both commands use the database and so need the settings. They must give the same refusal,
    // word for word, with nothing on standard output.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--port", "7", "--serial", "SN-1"}, std::vector<std::string>{"--flush-database"}}) {
        SCOPED_TRACE(args.at(0));
        EXPECT_EQ(Run(args), cli::kExitUsage);
        EXPECT_EQ(err_, iniRefusal);
        EXPECT_EQ(out_, "");
    }
    EXPECT_EQ(unit.Sim().Transcript(), "");
    // Without a database, station.ini is not needed.
    EXPECT_EQ(Run({"--port", "7", "--serial", "SN-1", "--database", "none"}), cli::kExitSuccess) << err_;

    // The FIFO has to go first: opening it for writing would block with no reader on the other
    // end.
    std::filesystem::remove(ini);
    std::ofstream(ini) << "[StationDatabase]\nDataSource=no_such_station_db\n";
    const std::string outbox = DatabaseOutboxPath();
    const std::string elsewhere = unit.Ports().File("another-stations-outbox.jsonl");
    const std::string theirs = "{\"run_id\":\"1\",\"station\":\"other\",\"record\":{}}\n";
    std::ofstream(elsewhere) << theirs;
    struct Case {
        const char* name;
        std::function<void()> plant;
        std::string refusal;
    };
    const Case cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(outbox.c_str(), 0600), 0); },
         outbox + " is not a regular file: it is a FIFO"},
        {"link", [&] { std::filesystem::create_symlink(elsewhere, outbox); },
         outbox + " is a symbolic link; it is neither written nor read through links"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left. A missing file is no error here, and for a link it
        // is the link that is removed, not the file it points to.
        std::filesystem::remove(outbox);
        c.plant();
        EXPECT_EQ(Run({"--flush-database"}), cli::kExitStopped);
        EXPECT_NE(err_.find("k410-init: Station database: the outbox was not read: " + c.refusal), std::string::npos)
            << err_;
        // A run's record is not written through it either, and the operator hears why.
        EXPECT_EQ(Run({"--port", "7", "--serial", "SN-2"}), cli::kExitSuccess);
        EXPECT_NE(err_.find(c.refusal), std::string::npos) << err_;
        // It waits in a file of its own beside the outbox, and says where.
        EXPECT_NE(err_.find("the run's record waits in " + outbox + "."), std::string::npos) << err_;
        // The planted object must still be there, neither replaced by a regular file nor deleted.
        EXPECT_TRUE(std::filesystem::is_symlink(outbox) || std::filesystem::is_fifo(outbox));
    }
    std::ifstream in(elsewhere, std::ios::binary);
    std::ostringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), theirs);
}

// Something answered, only not as a K410: the cause says so, and nothing else is sent.
TEST_F(CliOnVirtualClock, ADeviceThatIsNotAK410IsNamedAsSuch)
{
    k410sim::SimOptions foreign;
    foreign.idnText = "ACME,X1";
    SimulatedUnit unit(foreign);
    EXPECT_EQ(Run({"--port", "7", "--serial", "SN-1"}), cli::kExitStopped);
    EXPECT_EQ(out_, std::string(kMsgCannotOpen) + "\n");
    EXPECT_EQ(err_, "k410-init: COM7 answered *IDN? with \"ACME,X1\", which is not a K410\n");

    // A batch gives the same cause in the same words, the port named once.
    const std::string plan = unit.Ports().File("units.txt");
    std::ofstream(plan) << "7 SN-1\n";
    EXPECT_EQ(Run({"--batch", plan}), cli::kExitStopped);
    // The leading newline requires the cause to start a line of its own, after earlier output from
    // the batch.
    EXPECT_NE(err_.find("\nk410-init: COM7 answered *IDN? with \"ACME,X1\", which is not a K410\n"), std::string::npos)
        << err_;
    EXPECT_EQ(err_.find("COM7: COM7"), std::string::npos) << err_;
}

TEST_F(CliOnVirtualClock, LogThatCannotBeWrittenIsReportedOnStandardError)
{
    SimulatedUnit unit;
    const std::string blocked = unit.Ports().File("state");
    std::ofstream(blocked) << "a file, not a folder\n";
    // The state folder's path now leads to a regular file, so no folder can be made below it. The
    // run shares this process and therefore sees the changed environment.
    setenv("XDG_STATE_HOME", blocked.c_str(), 1);
    // A log that cannot be written does not change the outcome: status and message are those of a
    // normal run.
    EXPECT_EQ(Run({"--port", "7", "--serial", "SN-1"}), cli::kExitSuccess);
    EXPECT_EQ(out_, std::string(kMsgSuccess) + "\n");
    EXPECT_NE(err_.find("k410-init: Station log not written: "), std::string::npos) << err_;
}

// Every line of a cause carries the program's name, on standard error before the message.
TEST_F(CliOnVirtualClock, HangUpMidUploadNamesTheDeviceAndThePlace)
{
    k410sim::SimOptions options;
    options.hangupAfterWrites = 3;
    SimulatedUnit unit(options);
    const std::string device = unit.Sim().DevicePath();
    EXPECT_EQ(Run({"--port", "7", "--serial", "SN-1"}), cli::kExitStopped);
    EXPECT_EQ(out_, std::string(kMsgDeviceLostAfterWrites) + "\n");
    EXPECT_NE(err_.find("k410-init: The device " + device + " was removed or the unit hung up.\n"), std::string::npos)
        << err_;
    // The place follows on a second line, which carries the program's name again.
    EXPECT_NE(err_.find("\nk410-init: the unit stopped answering at bank "), std::string::npos) << err_;
}

// A backup of the unit as it is now, in the backup folder, its text changed by `edit`.
std::string BackupFileOf(SimulatedUnit& unit, const std::string& name, const std::function<void(std::string&)>& edit)
{
    ee::Backup backup = BackupOf(unit);
    backup.serialAsked = "SN-0042"; // the run it was taken for
    std::string text = ee::FormatBackup(backup);
    // The edit works on the finished text, after the checksum has been put in, so changed cells no
    // longer agree with it.
    edit(text);
    std::string file = BackupFolder() + "/" + name;
    std::filesystem::create_directories(BackupFolder());
    std::ofstream(file, std::ios::binary) << text;
    return file;
}

// A cell changed by hand: refused before the port is opened, --force or not, and listed as
// not a backup.
TEST_F(CliOnVirtualClock, RestoreRefusesABackupWhoseCellsDoNotGiveItsChecksumEvenForced)
{
    SimulatedUnit unit;
    const std::string file = BackupFileOf(unit, "edited.k410ee", [](std::string& text) {
        // The six characters skipped are the newline, three digits, the colon and the space, which
        // leads to the first cell's two digits. Choosing between 5a and a5 makes sure the cell
        // really changes, whatever it held.
        const std::size_t cell = text.find("\n000: ") + 6;
        text.replace(cell, 2, text.compare(cell, 2, "5a") == 0 ? "a5" : "5a");
    });
    for (const bool force : {false, true}) {
        SCOPED_TRACE(force ? "--force" : "unforced");
        std::vector<std::string> words = {"--restore", file, "--port", "7"};
        if (force) {
            words.emplace_back("--force");
        }
        EXPECT_EQ(Run(words), cli::kExitUsage);
        EXPECT_NE(err_.find("checksum"), std::string::npos) << err_;
        EXPECT_EQ(out_, "");
        EXPECT_EQ(unit.Sim().Transcript(), "");
    }
    ASSERT_EQ(Run({"--list-backups"}), cli::kExitSuccess);
    // The reason follows the path without naming the file a second time.
    EXPECT_NE(out_.find("edited.k410ee\n    not a whole EE backup: the cells do not give the file's checksum"),
              std::string::npos)
        << out_;
    // First and last occurrence coincide only when the name appears exactly once.
    EXPECT_EQ(out_.find("edited.k410ee"), out_.rfind("edited.k410ee")) << out_;
}

// A backup from before the checksum: restored and listed, with a warning each time.
TEST_F(CliOnVirtualClock, OlderBackupWithoutChecksumIsUsedWithAWarning)
{
    SimulatedUnit unit;
    const auto before1 = unit.Sim().Bank(1);
    const std::string file = BackupFileOf(unit, "older.k410ee", [](std::string& text) {
        const std::size_t at = text.find("crc32 ");
        // Takes out the whole checksum line with its newline, so the lines around it join up as if
        // it had not been written.
        text.erase(at, text.find('\n', at) + 1 - at);
    });
    // Changes the unit so that the restore has something to undo. The assertion after it keeps the
    // final comparison from passing on a unit that was not changed.
    ASSERT_EQ(Run({"--port", "7", "--serial", "SN-0042"}), cli::kExitSuccess) << err_;
    ASSERT_NE(unit.Sim().Bank(1), before1);

    ASSERT_EQ(Run({"--restore", file, "--port", "7"}), cli::kExitSuccess) << err_;
    EXPECT_NE(err_.find("k410-init: warning: " + file + ": no checksum"), std::string::npos) << err_;
    EXPECT_EQ(unit.Sim().Bank(1), before1);

    ASSERT_EQ(Run({"--list-backups"}), cli::kExitSuccess);
    EXPECT_NE(out_.find("older.k410ee\n    "), std::string::npos) << out_;
    EXPECT_NE(out_.find("\n    warning: no checksum"), std::string::npos) << out_;
}

} // namespace
} // namespace molvex
