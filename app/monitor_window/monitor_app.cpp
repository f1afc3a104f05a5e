/*
 * Reads the command line and either answers it on the terminal or opens the monitor window and
 * runs Qt's event loop until it ends. Parsing comes before QApplication is built, so help, version
 * and usage errors need no display. A signal raises a cancel token, a watch turns that into a
 * close of the window, and the exit status then comes from the signal instead of from Qt.
 */
#include "app/monitor_window/monitor_app.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "app/cli/exit_status.h"
#include "app/cli/interrupt_signals.h"
#include "app/cli/option_words.h"
#include "app/dialogkit/no_display_exit.h"
#include "app/dialogkit/stop_watch.h"
#include "app/monitor_window/monitor_window.h"
#include "serial/port_namespace.h"

namespace molvex::monitor {
namespace {

constexpr const char* kUsage = "usage: k410-monitor-gui [--port PORT]\n";
constexpr const char* kHelp =
    "usage: k410-monitor-gui [--port PORT]\n"
    "K410 Monitor: live curves of a K410's TEC readings, with their statistics, mode and set point.\n"
    "  -p, --port PORT   connect to port 1..255 (or COM1..COM255) at start, with the saved settings\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "Settings are kept in $XDG_CONFIG_HOME/molvex-settings-update/monitor.ini.\n"
    "Exit status:\n"
    "  0  the window was closed\n"
    "  1  no display to open the window on\n"
    "  2  bad usage\n"
    "  128+N  closed by signal N (SIGINT, SIGTERM, SIGHUP), the unit released first\n";

} // namespace

GuiCommandLine ParseGuiCommandLine(int argc, char** argv)
{
    GuiCommandLine line;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        std::string_view value;
        if (word == "--port" || word == "-p") {
            if (i + 1 >= argc) {
                line.error = "--port needs a port: 1..255 or COM1..COM255";
                return line;
            }
            // The next word is taken as the value even if it starts with a dash, so "--port
            // --help" tries to read --help as a port.
            value = argv[++i];
        } else if (word.substr(0, 7) == "--port=") {
            value = word.substr(7);
        } else if (word == "--help" || word == "-h") {
            line.help = true;
            continue;
        } else if (word == "--version") {
            line.version = true;
            continue;
        } else {
            // No error is raised here, because the separate value of a Qt option, such as
            // offscreen after -platform, arrives as a word of its own.
            continue; // Qt's own options (-platform, -style, ...)
        }
        const std::optional<int> port = ParsePortName(value);
        if (!port) {
            line.error = "bad port '" + std::string(value) + "': give 1..255 or COM1..COM255";
            return line;
        }
        // When the option is repeated, the last port wins.
        line.port = *port;
    }
    return line;
}

void NameMonitorApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Molvex Instruments"));
    // Message boxes are captioned with it.
    QCoreApplication::setApplicationName(QString::fromUtf8(kWindowTitle));
    QIcon icon;
    for (const int size : {16, 32, 48}) {
        icon.addFile(QStringLiteral(":/icons/k410-monitor-%1.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(icon);
}

int MonitorMain(int argc, char** argv)
{
    const GuiCommandLine line = ParseGuiCommandLine(argc, argv);
    // An error is looked at before help and version, so "--help --port x" ends with status 2 and
    // not with the help text.
    if (!line.error.empty()) {
        std::fprintf(stderr, "%s: %s\n%s", kGuiProgramName, line.error.c_str(), kUsage);
        return 2;
    }
    if (line.help) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (line.version) {
        std::fputs(cli::VersionLine(kGuiProgramName).c_str(), stdout);
        return 0;
    }
    // Qt ends the process itself when it finds no display, so this guard stands around the
    // QApplication constructor alone and is dropped right after it.
    auto noDisplay = std::make_unique<dialogkit::NoDisplayExit>(kGuiProgramName);
    QApplication app(argc, argv);
    noDisplay.reset();
    NameMonitorApplication();
    // SIGINT, SIGTERM or SIGHUP close the window as its close button does: the worker
    // stops and the unit is released first. The same signal twice within a second is one
    // stop; a later one ends the program at once.
    CancelToken interrupted;
    // The order of these locals matters at the end: the watch goes first, then the window it
    // refers to, then the signal handling, and last the token that both use.
    const cli::ScopedInterruptSignals interruptSignals(interrupted);
    MonitorWindow window(SettingsPath());
    window.show();
    if (line.port != 0) {
        window.ConnectTo(line.port);
    }
    const dialogkit::StopWatch stopWatch(interrupted, window, [&] { window.CloseForSignal(); });
    const int status = app.exec();
    // The window can no longer show a problem met while closing, so it goes to stderr. The exit
    // status is not changed by it.
    if (!window.CloseProblem().empty()) {
        std::fprintf(stderr, "%s: %s\n", kGuiProgramName, window.CloseProblem().c_str());
    }
    // A received signal overrides the event loop's status: SIGTERM, which is 15, gives 143.
    return interruptSignals.Received() != 0 ? cli::ExitStatusForSignal(interruptSignals.Received()) : status;
}

} // namespace molvex::monitor
