// The main dialog in the middle of a run, for the screenshot test: a simulated unit that
// is not ready keeps the run going, a close request has been refused, and "ready" on
// standard output says the scene is set. When standard input closes the unit gets
// ready, the run ends, its messages are printed and the scene ends.

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <clocale>
#include <cstdio>
#include <unistd.h>

#include "app/desktop/molvex_settings_update_app.h"
#include "desktop_test_support.h"
#include "tests/support/sim_fixture.h"

int main(int argc, char** argv)
{
    using namespace molvex::desktop;
    using namespace molvex::desktop::testing;
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    CMolvexSettingsUpdateApp::NameApplication();

    k410sim::SimOptions neverReady;
    neverReady.equipReadyAfter = -1;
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
    dialog.close();
    std::printf("ready\n");
    std::fflush(stdout);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char byte = 0;
        if (read(STDIN_FILENO, &byte, 1) <= 0) {
            input.setEnabled(false);
            unit.Sim().SetOptions({});
            WaitFor([&] { return !dialog.RunActive(); }, 60000);
            for (const std::string& message : dialog.messages) {
                std::printf("%s\n", message.c_str());
            }
            std::printf("%s\n", dialog.isVisible() ? "open" : "closed");
            application.quit();
        }
    });
    return application.exec();
}
