#include "app/desktop/molvex_settings_update_app.h"

#include <QFileInfo>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/cli/exit_status.h"
#include "app/cli/interrupt_signals.h"
#include "app/dialogkit/no_display_exit.h"
#include "app/dialogkit/stop_watch.h"
#include "app/procedure/operator_messages.h"
#include "app/resources/dialog_resources.h"
#include "app/desktop/molvex_settings_update_dlg.h"
#include "molvex_version.h"

namespace molvex::desktop {
namespace {

// Printed before the QApplication exists, so that it needs no display.
constexpr const char* kHelp =
    "usage: MolvexSettingsUpdate [--help | --version]\n"
    "S/N Update: puts a K410 back into its factory state over the port chosen in its dialog.\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "Exit status:\n"
    "  0  the window was closed\n"
    "  1  no display to open the window on\n"
    "  128+N  closed by signal N (SIGINT, SIGTERM, SIGHUP): a run under way stops as Close\n"
    "         and Yes stop it, with its message, LOCAL and its log line\n";

} // namespace

// QApplication sets the C library's locale from the environment and it stays so: texts
// for the instrument and other locale-free numbers and dates use the C locale per call.
CMolvexSettingsUpdateApp::CMolvexSettingsUpdateApp(int& argc, char** argv) : m_application(argc, argv) {}

void CMolvexSettingsUpdateApp::NameApplication()
{
    // Nothing reads or writes settings; the name only identifies the tool.
    QCoreApplication::setOrganizationName(QStringLiteral("Molvex Instruments"));
    // Message boxes are captioned with the executable's name.
    QCoreApplication::setApplicationName(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
}

int CMolvexSettingsUpdateApp::RunModal(CMolvexSettingsUpdateDlg& dialog)
{
    CancelToken stopAsked;
    const cli::ScopedInterruptSignals stopSignals(stopAsked);
    const dialogkit::StopWatch stopWatch(stopAsked, dialog, [&] { dialog.StopForSystem(); });
    dialog.exec();
    return stopSignals.Received() != 0 ? cli::ExitStatusForSignal(stopSignals.Received()) : 0;
}

bool CMolvexSettingsUpdateApp::InitInstance()
{
    NameApplication();
    CMolvexSettingsUpdateDlg dialog;
    m_exitStatus = RunModal(dialog);
    return false;
}

int CMolvexSettingsUpdateApp::Main(int argc, char** argv)
{
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", kDesktopProgramName, kVersion);
        return 0;
    }
    auto noDisplay = std::make_unique<dialogkit::NoDisplayExit>("MolvexSettingsUpdate");
    CMolvexSettingsUpdateApp app(argc, argv);
    noDisplay.reset();
    app.InitInstance();
    return app.ExitStatus();
}

} // namespace molvex::desktop
