// A run of "Init to K410" seen from the window: the dialog keeps painting and taking
// input while the unit is written, its inputs are disabled for the run, a close request
// asks whether to stop (and stops the run as k410-init's interrupt does), and the unit
// receives exactly what k410-init sends it.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/init/k410_init.h"
#include "app/procedure/factory_procedure.h"
#include "app/station/station_database.h"
#include "app/station/station_files.h"
#include "desktop_test_support.h"
#include "tests/app/init/init_in_process.h"
#include "tests/app/procedure/factory_cells.h"
#include "tests/support/scoped_variable.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/unit_options.h"
#include "tests/support/virtual_platform.h"
#include "util/odbc_session.h"

namespace molvex::desktop::testing {
namespace {

using molvex::testing::AllFactoryCells;
using molvex::testing::NeverReadyUnit;
using molvex::testing::ScopedPlatform;
using molvex::testing::ScopedVariable;
using molvex::testing::SimulatedUnit;
using molvex::testing::TranscriptEndingWith;
using molvex::testing::UnitWith;
using molvex::testing::VirtualPlatform;
using molvex::testing::WrittenCells;

constexpr int kUnitPort = 7;
// A virtual millisecond costs more real time here than elsewhere: the window's thread
// and the run share the processor, and a reply must still beat a 1000 ms write time-out
// on a busy machine.
constexpr std::uint32_t kMicrosPerVirtualMs = 300;
const std::string kSerial = "SN-0042";

QWidget& Control(TestDialog& dialog, int id)
{
    for (QWidget* control : dialog.TemplateControls()) {
        if (control->property("controlId").toInt() == id) {
            return *control;
        }
    }
    throw std::runtime_error("no control " + std::to_string(id));
}

// The operator's part of a run: port, serial number, Init.
void PressInit(TestDialog& dialog, int port = kUnitPort, const std::string& serial = kSerial)
{
    ChoosePort(dialog.PortList(), port);
    dialog.SerialNumberEdit().setText(QString::fromStdString(serial));
    QTest::mouseClick(&Control(dialog, kIdcInit), Qt::LeftButton);
}

bool RunEnds(TestDialog& dialog)
{
    return WaitFor([&] { return !dialog.RunActive(); }, 60000);
}

std::vector<bool> InputsEnabled(TestDialog& dialog)
{
    return {Control(dialog, kIdcInit).isEnabled(), Control(dialog, kIdcSerialNumber).isEnabled(),
            Control(dialog, kIdcPortList).isEnabled(), Control(dialog, kIdCancel).isEnabled()};
}

// An ODBC configuration of the test's own in `folder`, given up again however the test ends.
class OdbcFolder {
public:
    explicit OdbcFolder(const std::string& folder)
        : system_("ODBCSYSINI", folder), user_("ODBCINI", folder + "/user-odbc.ini"), folder_(folder)
    {
        std::filesystem::create_directories(folder_);
    }

    const std::string& Path() const { return folder_; }

private:
    ScopedVariable system_;
    ScopedVariable user_;
    std::string folder_;
};

// The records of runs for `serial` that wait in the outbox.
int RecordsWaiting(const std::string& serial)
{
    std::ifstream outbox(DatabaseOutboxPath());
    int waiting = 0;
    for (std::string line; std::getline(outbox, line);) {
        waiting += line.find("\"serial_asked\":\"" + serial + "\"") != std::string::npos ? 1 : 0;
    }
    return waiting;
}

class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

// On the real clock: the service pause alone keeps the unit busy for two seconds.
TEST(DialogRun, StaysResponsiveAndGoesOnWhenTheOperatorDoesNotStopIt)
{
    k410sim::SimOptions slow;
    slow.replyDelayMs = 2;
    SimulatedUnit unit(slow, kUnitPort);
    TestDialog::Options options;
    options.stopAnswer = false;
    TestDialog dialog(options);
    QSignalSpy finished(&dialog, &QDialog::finished);
    QSignalSpy runFinished(&dialog, &CMolvexSettingsUpdateDlg::RunFinished);
    PaintCounter painted;
    dialog.installEventFilter(&painted);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);

    PressInit(dialog);
    EXPECT_TRUE(dialog.RunActive());
    EXPECT_EQ(InputsEnabled(dialog), (std::vector<bool>{false, false, false, true}));
    EXPECT_TRUE(dialog.StepLabel().isVisible());
    EXPECT_FALSE(dialog.TemplateControls().at(kMainInstructionsControl)->isVisible());

    ASSERT_TRUE(WaitFor([&] { return dialog.StepLabel().text() == "Starting the service state"; }))
        << dialog.StepLabel().text().toStdString();
    EXPECT_NE(QApplication::overrideCursor(), nullptr) << "no busy cursor during the run";
    const int ticksBefore = ticks;
    const int paintsBefore = painted.paints;
    dialog.update();
    EXPECT_TRUE(WaitFor([&] { return ticks >= ticksBefore + 10 && painted.paints > paintsBefore; }))
        << "the window's thread is blocked";

    // Every way of closing asks whether to stop; answered no, the run goes on.
    EXPECT_FALSE(dialog.close());
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QTest::mouseClick(&Control(dialog, kIdCancel), Qt::LeftButton);
    dialog.accept();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(finished.count(), 0);
    const std::pair<std::string, std::string> asked{kStopQuestion, kStopNoteNothingWritten};
    EXPECT_EQ(dialog.questions, (std::vector<std::pair<std::string, std::string>>(4, asked)));
    EXPECT_EQ(dialog.StepLabel().text(), "Starting the service state");
    ASSERT_TRUE(dialog.RunActive()) << "the run ended before the close requests were tried";

    ASSERT_TRUE(RunEnds(dialog));
    EXPECT_EQ(runFinished.count(), 1);
    EXPECT_EQ(dialog.messages, (std::vector<std::string>{kMsgSuccess}));
    EXPECT_EQ(dialog.cursorAtMessage, (std::vector<bool>{false}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(InputsEnabled(dialog), (std::vector<bool>{true, true, true, true}));
    EXPECT_FALSE(dialog.StepLabel().isVisible());
    EXPECT_TRUE(dialog.TemplateControls().at(kMainInstructionsControl)->isVisible());
    EXPECT_EQ(unit.Sim().CountReceived("!!REBOOT"), 1);

    // Once the run is over the window closes as before.
    EXPECT_TRUE(dialog.close());
    EXPECT_EQ(finished.count(), 1);
}

// Real message boxes, owned by the dialog, hold the run until they are acknowledged.
TEST(DialogRun, MessagesAreBoxesOfTheDialogShownInOrder)
{
    SimulatedUnit unit(NeverReadyUnit(), kUnitPort);
    VirtualPlatform clock(1000, kMicrosPerVirtualMs);
    ScopedPlatform useClock(clock);
    TestDialog::Options options;
    options.recordMessages = false;
    TestDialog dialog(options);
    std::vector<std::string> shown;
    std::vector<bool> ownedByDialog;
    std::vector<bool> runWaiting;
    int localsAtMessage = -1;
    ModalCloser closer([&](QWidget& box) {
        localsAtMessage = unit.Sim().CountReceived("LOCAL");
        shown.push_back(box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text().toStdString());
        ownedByDialog.push_back(box.parentWidget() == &dialog);
        runWaiting.push_back(dialog.RunActive());
    });

    PressInit(dialog);
    ASSERT_TRUE(RunEnds(dialog));
    EXPECT_EQ(shown, (std::vector<std::string>{kMsgNoEquipment}));
    EXPECT_EQ(ownedByDialog, (std::vector<bool>{true}));
    EXPECT_EQ(runWaiting, (std::vector<bool>{true}));
    // The connection closes only after the operator has read why.
    TranscriptEndingWith(unit.Sim(), "LOCAL\r\n");
    EXPECT_EQ(unit.Sim().CountReceived("LOCAL"), localsAtMessage + 1);
}

// station.ini is read for the run; a database that cannot be reached shows below the
// message and leaves the outcome alone, and the record waits in the outbox.
TEST(DialogRun, StationDatabaseProblemShowsBelowTheMessage)
{
    SimulatedUnit unit({}, kUnitPort);
    VirtualPlatform clock(1000, kMicrosPerVirtualMs);
    ScopedPlatform useClock(clock);
    // An ODBC configuration knowing no data source.
    const OdbcFolder odbcFolder(unit.Ports().ConfigHome() + "/odbc");
    const std::string& odbc = odbcFolder.Path();
    std::filesystem::create_directories(std::filesystem::path(StationSettingsPath()).parent_path());
    std::ofstream(StationSettingsPath()) << "[StationDatabase]\nDataSource=line3_runs\n";

    TestDialog dialog;
    PressInit(dialog);
    ASSERT_TRUE(RunEnds(dialog));
    // The unit's message first, then what became of its record.
    EXPECT_EQ(dialog.messages, (std::vector<std::string>{kMsgSuccess, kMsgStationDatabaseNote}));
    ASSERT_EQ(dialog.causes.size(), 2U);
    EXPECT_EQ(dialog.causes[0], "");
    EXPECT_NE(dialog.causes[1].find("\"line3_runs\" not found in " + odbc + "/odbc.ini (system, absent)"),
              std::string::npos)
        << dialog.causes[1];
    EXPECT_EQ(RecordsWaiting(kSerial), 1);
}

// A station.ini that is a FIFO is not waited on: the run goes on, and the note below its
// message names the file and says where the record went.
TEST(DialogRun, StationSettingsThatCannotBeReadAreNamedBelowTheMessage)
{
    SimulatedUnit unit({}, kUnitPort);
    VirtualPlatform clock(1000, kMicrosPerVirtualMs);
    ScopedPlatform useClock(clock);
    const std::string ini = StationSettingsPath();
    std::filesystem::create_directories(std::filesystem::path(ini).parent_path());
    ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);

    TestDialog dialog;
    PressInit(dialog);
    ASSERT_TRUE(RunEnds(dialog));
    EXPECT_EQ(dialog.messages, (std::vector<std::string>{kMsgSuccess}));
    EXPECT_EQ(dialog.causes, (std::vector<std::string>{"Station settings not read: " + ini +
                                                       " is not a regular file: it is a FIFO; the record is in the "
                                                       "station log only"}));
    EXPECT_FALSE(std::filesystem::exists(DatabaseOutboxPath()));
}

// A value of station.ini that cannot be used is named below the message the same way.
TEST(DialogRun, StationSettingsThatCannotBeUsedAreNamedBelowTheMessage)
{
    SimulatedUnit unit({}, kUnitPort);
    VirtualPlatform clock(1000, kMicrosPerVirtualMs);
    ScopedPlatform useClock(clock);
    const std::string ini = StationSettingsPath();
    std::filesystem::create_directories(std::filesystem::path(ini).parent_path());
    std::ofstream(ini) << "[StationDatabase]\nDataSource=line3_runs\nTimeout=0\n";

    TestDialog dialog;
    PressInit(dialog);
    ASSERT_TRUE(RunEnds(dialog));
    EXPECT_EQ(dialog.messages, (std::vector<std::string>{kMsgSuccess}));
    EXPECT_EQ(dialog.causes,
              (std::vector<std::string>{"Station settings not usable: [StationDatabase] Timeout in " + ini +
                                        " is \"0\", not a whole number of seconds from 1 to 600; the "
                                        "record is in the station log only"}));
    EXPECT_FALSE(std::filesystem::exists(DatabaseOutboxPath()));
}

// Once the unit's message has been shown only the record is being sent: a close asks
// about that, says the unit is done, and a Yes ends the send at once, the record kept.
TEST(DialogRun, StopQuestionDuringTheSendSaysTheUnitIsDone)
{
    SimulatedUnit unit({}, kUnitPort);
    VirtualPlatform clock(1000, kMicrosPerVirtualMs);
    ScopedPlatform useClock(clock);
    const OdbcFolder odbcFolder(unit.Ports().ConfigHome() + "/odbc");
    const std::string& odbc = odbcFolder.Path();
    std::ofstream(odbc + "/odbcinst.ini") << "[SQLite3 test]\nDriver=" << MOLVEX_SQLITE_ODBC_DRIVER << "\n";
    std::ofstream(odbc + "/odbc.ini") << "[line3_runs]\nDriver=SQLite3 test\nDatabase=" << odbc
                                      << "/runs.db\nTimeout=60000\n";
    std::filesystem::create_directories(std::filesystem::path(StationSettingsPath()).parent_path());
    // A deadline far beyond the test: only the stop can end the send in time.
    std::ofstream(StationSettingsPath()) << "[StationDatabase]\nDataSource=line3_runs\nTimeout=120\n";
    // Another program holds the database.
    util::OdbcSession holder;
    std::string error;
    ASSERT_TRUE(holder.Connect("line3_runs", 10, &error)) << error;
    ASSERT_TRUE(holder.Execute("BEGIN EXCLUSIVE", {}, &error)) << error;

    TestDialog::Options options;
    options.stopAnswer = false;
    TestDialog dialog(options);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    PressInit(dialog);
    ASSERT_TRUE(WaitFor([&] { return dialog.StepLabel().text() == kStepSendingRecord; }, 60000))
        << dialog.StepLabel().text().toStdString();
    EXPECT_EQ(dialog.messages, (std::vector<std::string>{kMsgSuccess}));
    EXPECT_EQ(unit.Sim().CountReceived("!!REBOOT"), 1);

    const std::pair<std::string, std::string> asked{kStopQuestionSending, kStopNoteUnitDone};
    EXPECT_FALSE(dialog.close());
    EXPECT_EQ(dialog.questions, (std::vector<std::pair<std::string, std::string>>{asked}));
    ASSERT_TRUE(dialog.RunActive());
    EXPECT_EQ(dialog.StepLabel().text(), kStepSendingRecord);

    dialog.SetStopAnswer(true);
    EXPECT_FALSE(dialog.close());
    EXPECT_EQ(dialog.questions, (std::vector<std::pair<std::string, std::string>>(2, asked)));
    if (dialog.RunActive()) {
        EXPECT_TRUE(dialog.StepLabel().text().endsWith(QString::fromUtf8(kStoppingSendNote)))
            << dialog.StepLabel().text().toStdString();
    }
    // At once, well within the deadline; the stop needs no box of its own.
    EXPECT_TRUE(WaitFor([&] { return finished.count() == 1; }, 10000));
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.messages, (std::vector<std::string>{kMsgSuccess}));
    EXPECT_EQ(RecordsWaiting(kSerial), 1);
    holder.Execute("ROLLBACK", {}, &error);
}

struct WireCase {
    const char* name;
    k410sim::SimOptions unit;
    const char* message;
};

const WireCase kWireCases[] = {
    {"ReadyUnit", {}, kMsgSuccess},
    {"SecondBrand", UnitWith([](k410sim::SimOptions& o) { o.secondBrand = true; }), kMsgSuccess},
    {"UnitNeverReady", NeverReadyUnit(), kMsgNoEquipment},
};

void PrintTo(const WireCase& c, std::ostream* os)
{
    *os << c.name;
}

class DialogWire : public ::testing::TestWithParam<WireCase> {};

// What a dialog run puts on the wire, byte for byte, is what k410-init puts there. (How
// many identity queries a 9600-baud unit gets depends on timing, so it has no case here.)
TEST_P(DialogWire, SameBytesAsK410Init)
{
    const WireCase& c = GetParam();
    const k410sim::SimOptions& options = c.unit;
    VirtualPlatform clock(1000, kMicrosPerVirtualMs);
    ScopedPlatform useClock(clock);

    std::string fromDialog;
    {
        SimulatedUnit unit(options, kUnitPort);
        TestDialog dialog;
        PressInit(dialog);
        ASSERT_TRUE(RunEnds(dialog));
        EXPECT_EQ(dialog.messages, (std::vector<std::string>{c.message}));
        fromDialog = TranscriptEndingWith(unit.Sim(), "LOCAL\r\n");
    }
    std::string fromCli;
    {
        SimulatedUnit unit(options, kUnitPort);
        const molvex::testing::InitRun run =
            molvex::testing::RunInitInProcess({"--port", std::to_string(kUnitPort), "--serial", kSerial});
        EXPECT_EQ(run.out, std::string(c.message) + "\n") << run.err;
        fromCli = TranscriptEndingWith(unit.Sim(), "LOCAL\r\n");
    }
    EXPECT_FALSE(fromDialog.empty());
    EXPECT_EQ(fromDialog, fromCli);
}

INSTANTIATE_TEST_SUITE_P(Cases, DialogWire, ::testing::ValuesIn(kWireCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Two units initialised one after the other on one dialog: the second, of the second
// brand, gets every factory cell whatever the first left in the link.
TEST(DialogRun, SecondBrandUnitGetsEveryFactoryCellWhateverRanBefore)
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
        VirtualPlatform clock(1000, kMicrosPerVirtualMs);
        ScopedPlatform useClock(clock);
        k410sim::SimOptions first;
        first.secondBrand = c.firstIsSecondBrand;
        SimulatedUnit unit(first, kUnitPort);
        TestDialog dialog;

        PressInit(dialog, kUnitPort, "SN-0041");
        ASSERT_TRUE(RunEnds(dialog));
        TranscriptEndingWith(unit.Sim(), "LOCAL\r\n");

        k410sim::SimOptions second;
        second.secondBrand = true;
        unit.Sim().SetOptions(second);
        unit.Sim().ClearTranscript();
        PressInit(dialog, kUnitPort, kSerial);
        ASSERT_TRUE(RunEnds(dialog));
        EXPECT_EQ(dialog.messages, (std::vector<std::string>{kMsgSuccess, kMsgSuccess}));
        TranscriptEndingWith(unit.Sim(), "LOCAL\r\n");
        EXPECT_EQ(WrittenCells(unit.Sim().ReceivedLines()), AllFactoryCells(kSerial));
    }
}

// The station log's last line.
std::string ReadLastLogLine()
{
    std::ifstream log(StationLogPath(), std::ios::binary);
    std::string last;
    for (std::string line; std::getline(log, line);) {
        last = line;
    }
    return last;
}

// The serial number as typed: each letter stored as its Latin-1 byte, which is how the
// station log reads the field back; a letter without one is refused before anything is sent.
TEST(DialogRun, TypedSerialNumberIsStoredInLatin1OrRefused)
{
    struct Case {
        const char* typed; // UTF-8
        const char* message;
        const char* stored; // nullptr: nothing written
    };
    const Case cases[] = {
        {"SN-\xC3\xA9", kMsgSuccess, "SN-\xE9"},
        {"SN-\xC3\xA9\xE2\x82\xAC", kMsgSerialInvalid, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        VirtualPlatform clock(1000, kMicrosPerVirtualMs);
        ScopedPlatform useClock(clock);
        SimulatedUnit unit({}, kUnitPort);
        TestDialog dialog;
        PressInit(dialog, kUnitPort, c.typed);
        ASSERT_TRUE(RunEnds(dialog));
        EXPECT_EQ(dialog.messages, std::vector<std::string>{c.message});
        const std::vector<std::uint8_t> bank1 = unit.Sim().Bank(1);
        const std::string logged = ReadLastLogLine();
        if (c.stored != nullptr) {
            EXPECT_EQ(std::string(ee::GetText(bank1, ee::kSerialNumber)), c.stored);
            EXPECT_NE(logged.find(std::string("\"serial_asked\":\"") + c.typed + "\""), std::string::npos) << logged;
        } else {
            EXPECT_EQ(unit.Sim().EeWriteCount(), 0);
            EXPECT_NE(logged.find("\"outcome\":\"serial-refused\""), std::string::npos) << logged;
        }
    }
}

// Stopped before anything was written: the question says so, the run ends as an
// interrupted k410-init run does (LOCAL, its message), and then the window closes.
TEST(DialogStop, BeforeAnyWriteEndsTheRunAndClosesTheWindow)
{
    SimulatedUnit unit(NeverReadyUnit(), kUnitPort);
    VirtualPlatform clock(1000, kMicrosPerVirtualMs);
    ScopedPlatform useClock(clock);
    TestDialog::Options options;
    options.stopAnswer = true;
    TestDialog dialog(options);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    PressInit(dialog);
    ASSERT_TRUE(WaitFor([&] { return dialog.StepLabel().text() == "Waiting for the instrument"; }, 60000))
        << dialog.StepLabel().text().toStdString();

    EXPECT_FALSE(dialog.close());
    EXPECT_EQ(dialog.questions,
              (std::vector<std::pair<std::string, std::string>>{{kStopQuestion, kStopNoteNothingWritten}}));
    if (dialog.RunActive()) {
        EXPECT_TRUE(dialog.StepLabel().text().endsWith(QString::fromUtf8(kStoppingNote)))
            << dialog.StepLabel().text().toStdString();
        const QLabel& step = dialog.StepLabel();
        EXPECT_LE(step.fontMetrics().boundingRect(step.rect(), Qt::TextWordWrap, step.text()).height(), step.height())
            << "step and note cut off";
        // Asked again while stopping: nothing more is asked.
        dialog.reject();
        EXPECT_EQ(dialog.questions.size(), 1U);
    }
    ASSERT_TRUE(RunEnds(dialog));
    EXPECT_EQ(dialog.messages, (std::vector<std::string>{kMsgInterruptedInService}));
    EXPECT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    EXPECT_FALSE(dialog.isVisible());
    TranscriptEndingWith(unit.Sim(), "LOCAL\r\n");
    EXPECT_EQ(unit.Sim().EeWriteCount(), 0);
    EXPECT_EQ(unit.Sim().CountReceived("*RST"), 0);
}

// Stopped once the unit has been written: the question says the unit would have to be
// initialized again, and so does the message the run ends with.
TEST(DialogStop, AfterWritesSaysTheUnitMustBeInitializedAgain)
{
    k410sim::SimOptions slow;
    slow.replyDelayMs = 20;
    SimulatedUnit unit(slow, kUnitPort);
    TestDialog::Options options;
    options.stopAnswer = true;
    TestDialog dialog(options);
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    PressInit(dialog);
    ASSERT_TRUE(WaitFor([&] { return unit.Sim().EeWriteCount() >= 1; }, 60000));

    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.questions, (std::vector<std::pair<std::string, std::string>>{{kStopQuestion, kStopNoteWritten}}));
    ASSERT_TRUE(RunEnds(dialog));
    EXPECT_EQ(dialog.messages, (std::vector<std::string>{kMsgInterruptedAfterWrites}));
    EXPECT_TRUE(WaitFor([&] { return finished.count() == 1; }));
    TranscriptEndingWith(unit.Sim(), "LOCAL\r\n");
    EXPECT_EQ(unit.Sim().CountReceived("*RST"), 0);
}

struct StaleQuestionCase {
    const char* name;
    bool afterWrites; // opened once the unit has been written, else before the first write
    std::vector<std::pair<std::string, std::string>> asked;
};

class DialogStaleQuestion : public ::testing::TestWithParam<StaleQuestionCase> {};

// A stop question left open never outlives what it says: the first write changes its
// words, the run's message closes it before it shows, and after the run none remains.
TEST_P(DialogStaleQuestion, ClosesOrChangesItsWordsAsTheRunMovesOn)
{
    const StaleQuestionCase& c = GetParam();
    k410sim::SimOptions slow;
    slow.replyDelayMs = 20;
    SimulatedUnit unit(slow, kUnitPort);
    TestDialog dialog; // real question boxes, the run's messages recorded
    QSignalSpy finished(&dialog, &QDialog::finished);
    dialog.show();
    PressInit(dialog);
    if (c.afterWrites) {
        ASSERT_TRUE(WaitFor([&] { return unit.Sim().EeWriteCount() >= 1; }, 60000));
    } else {
        ASSERT_TRUE(WaitFor([&] { return dialog.StepLabel().text() == "Starting the service state"; }, 60000));
    }
    ASSERT_TRUE(dialog.RunActive());
    std::vector<std::string> notesShown;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            box != nullptr && box->isVisible()) {
            const std::string note = box->informativeText().toStdString();
            if (notesShown.empty() || notesShown.back() != note) {
                notesShown.push_back(note);
            }
        }
    });
    look.start(5);
    // Left open: the question's own loop carries the run on, to its message.
    EXPECT_FALSE(dialog.close());
    look.stop();
    EXPECT_EQ(dialog.questions, c.asked);
    std::vector<std::string> notesAsked;
    for (const auto& [question, note] : c.asked) {
        notesAsked.push_back(note);
    }
    EXPECT_EQ(notesShown, notesAsked);
    EXPECT_EQ(dialog.messages, (std::vector<std::string>{kMsgSuccess}));
    EXPECT_EQ(dialog.questionAtMessage, (std::vector<bool>{false})) << "the message came on top of the question";
    ASSERT_TRUE(RunEnds(dialog));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "a question outlived the run";
    // Neither question was answered: the run went to its end and the window stays.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(unit.Sim().CountReceived("!!REBOOT"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DialogStaleQuestion,
    ::testing::Values(StaleQuestionCase{"DuringTheUpload", true, {{kStopQuestion, kStopNoteWritten}}},
                      StaleQuestionCase{"BeforeAnyWrite",
                                        false,
                                        {{kStopQuestion, kStopNoteNothingWritten}, {kStopQuestion, kStopNoteWritten}}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A port that arrives during a run is listed, but the run's port stays selected until the
// run has ended; then the newcomer takes the selection, as it would have at once.
TEST(DialogRunPorts, TheRunsPortStaysSelectedUntilTheRunEnds)
{
    k410sim::SimOptions slow;
    slow.replyDelayMs = 5;
    // Ready only at the wait's last look: the run stays under way for seconds after the
    // port arrives, however loaded the machine.
    slow.equipReadyAfter = 4;
    SimulatedUnit unit(slow, kUnitPort);
    TestDialog dialog;
    PressInit(dialog);
    ASSERT_TRUE(WaitFor(
        [&] {
            const QString step = dialog.StepLabel().text();
            return step == "Starting the service state" || step == "Waiting for the instrument";
        },
        60000));
    AddPort(unit.Ports().Path(), 9);
    dialog.OnDeviceChange();
    dialog.Advance(600);
    ASSERT_TRUE(dialog.RunActive());
    EXPECT_EQ(dialog.fills, 1);
    EXPECT_EQ(ListedPorts(dialog.PortList()), (std::vector<int>{0, kUnitPort, 9}));
    EXPECT_EQ(SelectedPort(dialog.PortList()), kUnitPort);
    ASSERT_TRUE(WaitFor([&] { return !dialog.messages.empty(); }, 60000));
    // Beside the run's message the list still names the run's port (looked at as the
    // message comes: the recorded message holds nothing up, so the run may end at once).
    EXPECT_EQ(dialog.messages, (std::vector<std::string>{kMsgSuccess}));
    EXPECT_EQ(dialog.portAtMessage, (std::vector<int>{kUnitPort}));
    ASSERT_TRUE(RunEnds(dialog));
    EXPECT_EQ(ListedPorts(dialog.PortList()), (std::vector<int>{0, kUnitPort, 9}));
    EXPECT_EQ(SelectedPort(dialog.PortList()), 9);
}

// The real question box: its texts, owned by the dialog, and No is what Escape gives.
TEST(DialogStop, QuestionIsABoxOfTheDialogWhoseEscapeAnswersNo)
{
    SimulatedUnit unit(NeverReadyUnit(), kUnitPort);
    VirtualPlatform clock(1000, kMicrosPerVirtualMs);
    ScopedPlatform useClock(clock);
    TestDialog dialog; // a real question box
    dialog.show();
    PressInit(dialog);
    ASSERT_TRUE(WaitFor([&] { return dialog.StepLabel().text() == "Waiting for the instrument"; }, 60000));
    std::string text;
    std::string note;
    bool owned = false;
    ModalCloser closer([&](QWidget& box) {
        text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))->text().toStdString();
        note = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))->text().toStdString();
        owned = box.parentWidget() == &dialog;
    });
    EXPECT_FALSE(dialog.close());
    EXPECT_EQ(closer.Closed(), 1);
    EXPECT_EQ(text, kStopQuestion);
    EXPECT_EQ(note, kStopNoteNothingWritten);
    EXPECT_TRUE(owned);
    EXPECT_TRUE(dialog.RunActive()) << "rejected, the question stops nothing";
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_TRUE(RunEnds(dialog));
    EXPECT_EQ(dialog.messages, (std::vector<std::string>{kMsgNoEquipment}));
    EXPECT_TRUE(dialog.isVisible());
}

} // namespace
} // namespace molvex::desktop::testing
