// monitor_window_bench: the CPU the K410 Monitor window costs while it plots a unit
// polled every 100 ms, against a k410-sim process, on the system clock.
//
// Measured as CPU time of this process (getrusage: user + system) over a stretch of wall
// time, so that the load other programs put on a shared machine does not count. The
// process holds the window's thread (looking at the worker's cycles, redrawing the
// curves and figures) and the worker's thread (the four queries a cycle); the unit is
// another process. The window's thread alone is given too (RUSAGE_THREAD).
//
//   monitor_window_bench [SECONDS]     default 30; the window is drawn offscreen unless
//                                      QT_QPA_PLATFORM says otherwise

#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/dialogkit/control_tags.h"
#include "app/monitor_window/monitor_app.h"
#include "app/monitor_window/monitor_window.h"

namespace {

constexpr int kPort = 7;
constexpr int kPeriodMs = 100;

double CpuMs(int who)
{
    rusage u{};
    getrusage(who, &u);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

// Runs the event loop for `ms` of wall time, sleeping while nothing is due.
void Spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    if (seconds < 1) {
        std::fprintf(stderr, "usage: monitor_window_bench [SECONDS]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QTemporaryDir scratch;
    qputenv("MOLVEX_PORTS", scratch.path().toUtf8());
    QApplication app(argc, argv);
    molvex::monitor::NameMonitorApplication();

    QProcess sim;
    sim.start(QStringLiteral(K410_SIM_PATH), {QStringLiteral("--com"), QString::number(kPort)});
    if (!sim.waitForReadyRead(10000)) {
        std::fprintf(stderr, "monitor_window_bench: k410-sim did not start\n");
        return 1;
    }
    int status = 0;
    {
        molvex::monitor::CMonitorWindow window(scratch.filePath(QStringLiteral("monitor.ini")).toStdString());
        window.resize(1180, 680);
        window.show();
        static_cast<QLineEdit*>(molvex::dialogkit::FindControl(window.Inputs(), molvex::monitor::kIdcPeriod))
            ->setText(QString::number(kPeriodMs));
        window.ConnectTo(kPort);
        QElapsedTimer wait;
        wait.start();
        while (!window.StatusText().startsWith(QStringLiteral("Polling")) && wait.elapsed() < 20000) {
            Spin(20);
        }
        if (!window.Session().Connected()) {
            std::fprintf(stderr, "monitor_window_bench: %s\n", window.StatusText().toUtf8().constData());
            return 1;
        }
        Spin(2000);  // settled: the first curves drawn
        const std::size_t samplesBefore = window.Samples().size();
        const double processBefore = CpuMs(RUSAGE_SELF);
        const double windowBefore = CpuMs(RUSAGE_THREAD);
        QElapsedTimer wall;
        wall.start();
        // The cost grows with the points on the plot: the last minute is given apart.
        const int lastMs = std::min(seconds, 60) * 1000;
        Spin(seconds * 1000 - lastMs);
        const double processMark = CpuMs(RUSAGE_SELF);
        const double windowMark = CpuMs(RUSAGE_THREAD);
        QElapsedTimer last;
        last.start();
        Spin(lastMs);
        const double lastWallMs = static_cast<double>(last.elapsed());
        const double wallMs = static_cast<double>(wall.elapsed());
        const double process = CpuMs(RUSAGE_SELF) - processBefore;
        const double windowThread = CpuMs(RUSAGE_THREAD) - windowBefore;
        const double processLast = CpuMs(RUSAGE_SELF) - processMark;
        const double windowLast = CpuMs(RUSAGE_THREAD) - windowMark;
        const std::size_t samples = window.Samples().size() - samplesBefore;
        std::printf("monitor window, period %d ms, 4 readings, %.1f s wall, %zu cycles plotted (%.1f a second)\n",
                    kPeriodMs, wallMs / 1000.0, samples, static_cast<double>(samples) * 1000.0 / wallMs);
        std::printf("  CPU of the process (window + worker): %.0f ms = %.2f %% of one core\n", process,
                    100.0 * process / wallMs);
        std::printf("  CPU of the window's thread alone:     %.0f ms = %.2f %% of one core\n", windowThread,
                    100.0 * windowThread / wallMs);
        std::printf("  the last %.0f s: process %.2f %%, window's thread %.2f %% of one core\n", lastWallMs / 1000.0,
                    100.0 * processLast / lastWallMs, 100.0 * windowLast / lastWallMs);
        std::printf("  goal: under 5 %% of one core\n");
        window.close();
        QElapsedTimer closing;
        closing.start();
        while (window.isVisible() && closing.elapsed() < 20000) {
            Spin(20);
        }
        status = window.isVisible() ? 1 : 0;
    }
    sim.terminate();
    sim.waitForFinished(5000);
    return status;
}
