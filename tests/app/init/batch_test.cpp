// k410-init --batch: its file's rules, and several simulated units initialised at the
// same time, each on its own link and thread (the thread-sanitizer build runs these).

#include "app/cli/exit_status.h"
#include "app/init/batch_run.h"
#include "app/init/init_options.h"
#include "app/init/k410_init.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "app/procedure/factory_procedure.h"
#include "app/station/station_files.h"
#include "instrument/ee_layout.h"
#include "sim/k410_simulator.h"
#include "tests/app/init/init_in_process.h"
#include "tests/support/sim_fixture.h"

namespace molvex {
namespace {

using testing::SimulatedUnit;

struct PlanCase {
    const char* name;
    std::string text;
    std::string error;                     // a piece of the refusal; empty when the plan is good
    std::vector<std::string> serials = {}; // when given, the good plan's serial numbers
};

class BatchPlans : public ::testing::TestWithParam<PlanCase> {};

TEST_P(BatchPlans, AreReadOrRefused)
{
    const init::BatchPlan plan = init::ParseBatchText(GetParam().text);
    if (GetParam().error.empty()) {
        EXPECT_EQ(plan.error, "");
        if (!GetParam().serials.empty()) {
            std::vector<std::string> serials;
            for (const auto& unit : plan.units) {
                serials.push_back(unit.serial);
            }
            EXPECT_EQ(serials, GetParam().serials);
        }
    } else {
        EXPECT_NE(plan.error.find(GetParam().error), std::string::npos) << plan.error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BatchPlans,
    ::testing::Values(
        PlanCase{"CommentsAndBlankLines", "# station 3\n\n7 SN-1   # first\nCOM8\tSN-2\n", "", {"SN-1", "SN-2"}},
        // A comment begins only with a word: a '#' inside one is the serial number's.
        PlanCase{"HashInsideTheSerial", "7 SN#0042\n  # note\n8 SN-2#\t#note #2\n", "", {"SN#0042", "SN-2#"}},
        PlanCase{"SerialThatIsAComment", "7 #SN-0042\n", "line 1: expected 'PORT SERIAL'"},
        PlanCase{"DuplicatePort", "7 SN-1\nCOM7 SN-2\n", "line 2: COM7 is given twice"},
        PlanCase{"DuplicateSerial", "7 SN-1\n8 SN-1\n", "line 2: serial number \"SN-1\" is given twice"},
        PlanCase{"MissingSerial", "7\n", "line 1: expected 'PORT SERIAL'"},
        PlanCase{"ExtraWord", "7 SN 1\n", "line 1: expected 'PORT SERIAL'"},
        PlanCase{"BadPort", "0 SN-1\n", "line 1: bad port '0'"},
        PlanCase{"Empty", "# nothing\n", "no 'PORT SERIAL' line"},
        // A serial number the unit cannot store refuses the whole file before any port opens.
        PlanCase{"SerialTooLong", "7 SN-1\n8 SN-0123456789ABCDEF\n",
                 "line 2: serial number \"SN-0123456789ABCDEF\": The serial number is longer than 16"},
        PlanCase{"SerialControl",
                 "7 SN\x01"
                 "1\n",
                 "line 1: serial number \"SN\\x011\": The serial number holds a control"},
        PlanCase{"SerialDelete", "7 SN\x7f\n", "holds a control character"},
        PlanCase{"SerialErasedCell", "7 SN\xff\n", "cannot be stored"},
        PlanCase{"SixteenBytesFit", "7 SN-0123456789ABC\n", ""}),
    [](const ::testing::TestParamInfo<PlanCase>& p) { return p.param.name; });

// Units on COM7, COM8... in one ports directory, on the system clock: a shared
// virtual clock would let one link's waits run out another's time-outs.
class BatchRun : public ::testing::Test {
protected:
    void AddUnits(const std::vector<k410sim::SimOptions>& options)
    {
        first = std::make_unique<SimulatedUnit>(options.at(0), 7);
        sims.push_back(&first->Sim());
        for (std::size_t i = 1; i < options.size(); ++i) {
            auto sim = std::make_unique<k410sim::Simulator>(options[i]);
            std::string error;
            ASSERT_TRUE(sim->Start(&error)) << error;
            ASSERT_TRUE(sim->RegisterPort(first->Ports().Path(), 7 + static_cast<int>(i), &error)) << error;
            sims.push_back(sim.get());
            more.push_back(std::move(sim));
        }
    }

    int Run(const std::string& batchText)
    {
        const std::string file = first->Ports().File("batch.txt");
        std::ofstream(file) << batchText;
        testing::InitRun run = testing::RunInitInProcess({"--batch", file});
        out_ = std::move(run.out);
        err_ = std::move(run.err);
        return run.status;
    }

    std::string Serial(int index) const
    {
        return std::string(ee::GetText(sims.at(static_cast<std::size_t>(index))->Bank(1), ee::kSerialNumber));
    }

    std::unique_ptr<SimulatedUnit> first;
    std::vector<std::unique_ptr<k410sim::Simulator>> more;
    std::vector<k410sim::Simulator*> sims;
    std::string out_;
    std::string err_;
};

TEST_F(BatchRun, TwoLinksInitialiseAtTheSameTime)
{
    AddUnits({{}, {}});
    ASSERT_EQ(Run("7 SN-A\n8 SN-B\n"), cli::kExitSuccess) << out_ << err_;
    EXPECT_EQ(Serial(0), "SN-A");
    EXPECT_EQ(Serial(1), "SN-B");
    EXPECT_NE(out_.find("2 of 2 units initialised."), std::string::npos) << out_;
    // Each backup holds its own unit's banks.
    const std::vector<BackupListing> backups = ListBackups();
    ASSERT_EQ(backups.size(), 2U);
    for (const BackupListing& b : backups) {
        ASSERT_TRUE(b.backup) << b.problem;
        EXPECT_EQ(b.backup->serialAsked, b.backup->port == "COM7" ? "SN-A" : "SN-B");
    }
}

TEST_F(BatchRun, FourUnitsWithOneFailingInitialiseTheOtherThree)
{
    k410sim::SimOptions otherFirmware;
    otherFirmware.versionText = "v2.00";
    AddUnits({{}, {}, otherFirmware, {}});
    EXPECT_EQ(Run("7 SN-7\n8 SN-8\n9 SN-9\n10 SN-10\n"), cli::kExitStopped) << out_ << err_;
    EXPECT_EQ(Serial(0), "SN-7");
    EXPECT_EQ(Serial(1), "SN-8");
    EXPECT_EQ(Serial(3), "SN-10");
    EXPECT_EQ(sims[2]->EeWriteCount(), 0);

    // The table: a heading, one row per unit in the file's order, the count.
    std::vector<std::string> rows;
    std::istringstream in(out_);
    for (std::string line; std::getline(in, line);) {
        rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), 6U) << out_;
    EXPECT_TRUE(rows[1].starts_with("COM7 ") && rows[1].ends_with(kMsgSuccess)) << rows[1];
    EXPECT_TRUE(rows[3].starts_with("COM9 ") && rows[3].find("stopped") != std::string::npos &&
                rows[3].ends_with(kMsgUnsupportedFirmware))
        << rows[3];
    EXPECT_EQ(rows[5], "3 of 4 units initialised.");
    // Progress lines carry their unit's port.
    EXPECT_NE(err_.find("k410-init: COM10: ["), std::string::npos) << err_;
    EXPECT_NE(err_.find("k410-init: COM9: " + std::string(kMsgUnsupportedFirmware)), std::string::npos) << err_;

    // One log line for each unit, whole.
    std::ifstream log(StationLogPath());
    int lines = 0;
    for (std::string line; std::getline(log, line); ++lines) {
        EXPECT_TRUE(line.starts_with("{\"time\":") && line.ends_with("}")) << line;
    }
    EXPECT_EQ(lines, 4);
}

// Beside the serial number asked for, the table shows the one each unit gave when it was
// identified: what the station had in front of it, whatever the run then did.
TEST_F(BatchRun, TableShowsTheSerialNumberEachUnitGaveWhenIdentified)
{
    AddUnits({{}, {}});
    std::vector<std::uint8_t> bank1 = sims[1]->Bank(1);
    ee::PutText(bank1, ee::kSerialNumber, "OLD-8");
    sims[1]->SetBank(1, bank1);
    EXPECT_EQ(Run("7 SN-7\n8 SN-8\n20 SN-20\n"), cli::kExitStopped) << out_ << err_;
    std::vector<std::string> rows;
    std::istringstream in(out_);
    for (std::string line; std::getline(in, line);) {
        rows.push_back(line);
    }
    ASSERT_EQ(rows.size(), 5U) << out_;
    EXPECT_NE(rows[0].find(" SERIAL "), std::string::npos) << rows[0];
    EXPECT_LT(rows[0].find(" SERIAL "), rows[0].find(" UNIT SN ")) << rows[0];
    const std::size_t column = rows[0].find("UNIT SN");
    EXPECT_EQ(rows[1].substr(column, 12), "\"SN-000001\" ") << rows[1];
    EXPECT_EQ(rows[2].substr(column, 8), "\"OLD-8\" ") << rows[2];
    EXPECT_EQ(rows[3].substr(column, 2), "- ") << "COM20 has no unit: " << rows[3];
}

TEST_F(BatchRun, DuplicatesAreRefusedBeforeAnyPortIsOpened)
{
    AddUnits({{}, {}});
    EXPECT_EQ(Run("7 SN-1\n8 SN-1\n"), cli::kExitUsage);
    EXPECT_NE(err_.find("is given twice"), std::string::npos) << err_;
    EXPECT_EQ(sims[0]->Transcript(), "");
    EXPECT_EQ(sims[1]->Transcript(), "");
}

} // namespace
} // namespace molvex
