// The real main dialog, run as the program runs it, in the middle of an upload to a
// simulated unit, for the signal tests: standard output says "log PATH" (its station
// log) at once and "writing" once the unit has taken a few writes; each message box is
// printed as "message TEXT" and acknowledged (with --keep-messages it stays open); at
// the end "status N" (what the program would exit with), whether the unit was told
// LOCAL last, and the station log's lines, each as "logged LINE".

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "app/desktop/molvex_settings_update_app.h"
#include "app/desktop/molvex_settings_update_dlg.h"
#include "app/station/station_files.h"
#include "desktop_test_support.h"
#include "tests/support/sim_fixture.h"

int main(int argc, char** argv)
{
    using namespace molvex::desktop;
    const bool keepMessages = argc > 1 && std::strcmp(argv[1], "--keep-messages") == 0;
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    CMolvexSettingsUpdateApp::NameApplication();

    k410sim::SimOptions slow;
    slow.replyDelayMs = 40; // about two seconds of writes
    molvex::testing::SimulatedUnit unit(slow, 7);
    std::printf("log %s\n", molvex::StationLogPath().c_str());
    std::fflush(stdout);

    CMolvexSettingsUpdateDlg dialog;
    testing::ChoosePort(dialog.PortList(), unit.Port());
    dialog.SerialNumberEdit().setText(QStringLiteral("SN-0042"));
    bool writing = false;
    QMessageBox* shown = nullptr;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!writing && unit.Sim().EeWriteCount() >= 3) {
            writing = true;
            std::printf("writing\n");
            std::fflush(stdout);
        }
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr && box != shown) {
            shown = box;
            std::printf("message %s\n", box->text().toStdString().c_str());
            std::fflush(stdout);
            if (!keepMessages) {
                box->accept();
            }
        }
    });
    poll.start(10);
    QTimer::singleShot(0, &dialog, [&] { dialog.OnBnClickedInit(); });
    const int status = CMolvexSettingsUpdateApp::RunModal(dialog);
    // The scene still has to report: a signal that comes only now is not its end.
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        std::signal(number, SIG_IGN);
    }
    poll.stop();
    const std::string wire = molvex::testing::SettledTranscript(unit.Sim());
    std::printf("status %d\n%s\n", status, wire.ends_with("LOCAL\r\n") ? "LOCAL last" : "LOCAL not last");
    std::ifstream log(molvex::StationLogPath(), std::ios::binary);
    for (std::string line; std::getline(log, line);) {
        std::printf("logged %s\n", line.c_str());
    }
    std::fflush(stdout);
    return 0;
}
