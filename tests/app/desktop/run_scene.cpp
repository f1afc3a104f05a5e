// The main dialog in the middle of a run, for the screenshot test: a simulated unit that
// is not ready keeps the run going, a close request has put the stop question on
// screen, and "ready" on standard output says the scene is set. When standard input
// closes the question is answered yes: the run stops, its messages are printed with
// whether the window is still open, and the scene ends.

#include <QApplication>
#include <QLabel>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QSocketNotifier>
#include <clocale>
#include <cstdio>
#include <unistd.h>

#include "app/desktop/molvex_settings_update_app.h"
#include "desktop_test_support.h"
#include "tests/support/sim_fixture.h"
#include "tests/support/unit_options.h"

int main(int argc, char** argv)
{
    using namespace molvex::desktop;
    using namespace molvex::desktop::testing;
    QApplication application(argc, argv);
    // The dialog closes itself once stopped; the scene still has to report.
    QApplication::setQuitOnLastWindowClosed(false);
    std::setlocale(LC_NUMERIC, "C");
    CMolvexSettingsUpdateApp::NameApplication();

    const k410sim::SimOptions neverReady = molvex::testing::NeverReadyUnit();
    molvex::testing::SimulatedUnit unit(neverReady, 7);
    TestDialog::Options options;
    options.virtualTimer = false;
    TestDialog dialog(options);
    dialog.show();
    ChoosePort(dialog.PortList(), unit.Port());
    dialog.SerialNumberEdit().setText(QStringLiteral("SN-0042"));
    dialog.OnBnClickedInit();
    if (!WaitFor([&] { return dialog.StepLabel().text() == "Waiting for the instrument"; }, 20000)) {
        std::fprintf(stderr, "the run did not reach the equipment wait\n");
        return 1;
    }
    // Silent from here on, the unit keeps the run waiting for as long as the scene lasts.
    k410sim::SimOptions silent = neverReady;
    silent.silent = true;
    unit.Sim().SetOptions(silent);
    // The question is modal: everything from here runs inside its own event loop.
    bool told = false;
    bool answered = false;
    QElapsedTimer sinceRunEnded;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!told && qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr) {
            told = true;
            std::printf("ready\n");
            std::fflush(stdout);
        }
        if (!answered || dialog.RunActive()) {
            return;
        }
        if (!sinceRunEnded.isValid()) {
            sinceRunEnded.start();
        }
        // The window closes once the run has ended; a window that stays is reported as open.
        if (dialog.isVisible() && sinceRunEnded.elapsed() < 5000) {
            return;
        }
        poll.stop();
        for (const std::string& message : dialog.messages) {
            std::printf("%s\n", message.c_str());
        }
        std::printf("%s\n", dialog.isVisible() ? "open" : "closed");
        std::fflush(stdout);
        application.quit();
    });
    poll.start(10);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char byte = 0;
        if (read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->button(QMessageBox::Yes)->click();
            }
            answered = true;
        }
    });
    QTimer::singleShot(0, &dialog, [&] { dialog.close(); });
    return application.exec();
}
