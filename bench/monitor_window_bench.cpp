// monitor_window_bench: the CPU the K410 Monitor window costs while it plots a unit
// polled every 100 ms, against a k410-sim process, on the system clock.
//
// Measured as CPU time of this process (getrusage: user + system) over a stretch of wall
// time, so that the load other programs put on a shared machine does not count. The
// process holds the window's thread (looking at the worker's cycles, redrawing the
// strips and figures) and the worker's thread (the four queries a cycle); the unit is
// another process. The window's thread alone is given too (RUSAGE_THREAD).
//
// A full plot is what costs most. Unless --live is given, each session's plot is filled
// at once with a span of earlier samples (as many as the period gives), and the last
// SECONDS are measured; with --live the plot fills as it goes (give SECONDS of at least
// the span and a minute).
//
//   monitor_window_bench [SECONDS] [--span MINUTES] [--live]
//       default: 60 s at a 5-minute span, then 60 s at a 30-minute span, and the goals:
//       under 2 % of one core for the process at 5 minutes, within 1.2 x of that at 30.
//       The window is drawn offscreen unless QT_QPA_PLATFORM says otherwise.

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
#include <vector>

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

struct Figures {
    double wallMs = 0.0;
    std::size_t samples = 0;     // plotted during the measurement
    std::size_t plotSamples = 0; // on the plot at its end
    double process = 0.0;        // % of one core
    double windowThread = 0.0;
    double paintMs = 0.0; // CPU of one redraw of the full plot
};

// Earlier samples that look like the simulator's: its first seconds over and over, at the
// period, every reading given.
std::vector<molvex::monitor::SessionSample> History(const std::vector<molvex::monitor::SessionSample>& first,
                                                    int minutes)
{
    std::vector<molvex::monitor::SessionSample> samples;
    const int count = minutes * 60 * 1000 / kPeriodMs;
    for (int k = 0; k < count; ++k) {
        molvex::monitor::SessionSample sample = first[static_cast<std::size_t>(k) % first.size()];
        sample.elapsedMs = static_cast<std::uint32_t>(k * kPeriodMs);
        sample.cycle.given.fill(true);
        samples.push_back(sample);
    }
    return samples;
}

// One session of the window: connects, fills the plot unless live, and measures the last
// `seconds`. False with a message when the session could not be had.
bool Measure(int spanMinutes, int seconds, bool live, const QString& settingsPath, Figures& figures)
{
    using molvex::dialogkit::FindControl;
    molvex::monitor::MonitorWindow window(settingsPath.toStdString());
    window.show();
    static_cast<QLineEdit*>(FindControl(window.Inputs(), molvex::monitor::kIdcPeriod))
        ->setText(QString::number(kPeriodMs));
    static_cast<QLineEdit*>(FindControl(window.Inputs(), molvex::monitor::kIdcSpan))
        ->setText(QString::number(spanMinutes));
    window.ConnectTo(kPort);
    QElapsedTimer wait;
    wait.start();
    while (!window.StatusText().startsWith(QStringLiteral("Polling")) && wait.elapsed() < 20000) {
        Spin(20);
    }
    if (!window.Session().Connected()) {
        std::fprintf(stderr, "monitor_window_bench: %s\n", window.StatusText().toUtf8().constData());
        return false;
    }
    Spin(4000); // settled: the first strips drawn, a few turns of the simulator's readings
    if (!live && !window.Samples().empty()) {
        window.SeedHistory(History(window.Samples(), spanMinutes));
    }
    const int liveMs = live ? std::max(seconds - 60, 0) * 1000 : 0;
    Spin(liveMs);
    const double processMark = CpuMs(RUSAGE_SELF);
    const double windowMark = CpuMs(RUSAGE_THREAD);
    const std::size_t samplesMark = window.Samples().size();
    QElapsedTimer last;
    last.start();
    Spin(seconds * 1000 - liveMs);
    figures.wallMs = static_cast<double>(last.elapsed());
    figures.process = 100.0 * (CpuMs(RUSAGE_SELF) - processMark) / figures.wallMs;
    figures.windowThread = 100.0 * (CpuMs(RUSAGE_THREAD) - windowMark) / figures.wallMs;
    figures.samples = window.Samples().size() - samplesMark;
    const molvex::monitor::TimeRange view = window.Plot().View();
    // The cost of one redraw of the full plot, as CPU time of this thread (steady where
    // the machine is busy), over repeated repaints.
    constexpr int kRepaints = 40;
    const double paintMark = CpuMs(RUSAGE_THREAD);
    for (int k = 0; k < kRepaints; ++k) {
        window.Plot().Reset(); // nothing cached: the scene is worked out anew
        window.Plot().repaint();
    }
    figures.paintMs = (CpuMs(RUSAGE_THREAD) - paintMark) / kRepaints;
    figures.plotSamples = 0;
    for (const molvex::monitor::SessionSample& sample : window.Samples()) {
        const double t = sample.elapsedMs / 1000.0;
        figures.plotSamples += t >= view.from && t <= view.to ? 1U : 0U;
    }
    window.close();
    QElapsedTimer closing;
    closing.start();
    while (window.isVisible() && closing.elapsed() < 20000) {
        Spin(20);
    }
    return !window.isVisible();
}

void Print(int spanMinutes, bool live, const Figures& f)
{
    std::printf("span %d min%s, period %d ms, 4 readings: the last %.1f s, %zu cycles (%.1f a second), "
                "%zu samples on the plot\n",
                spanMinutes, live ? " (filled live)" : " (filled at once)", kPeriodMs, f.wallMs / 1000.0, f.samples,
                static_cast<double>(f.samples) * 1000.0 / f.wallMs, f.plotSamples);
    std::printf("  CPU of the process (window + worker): %.2f %% of one core\n", f.process);
    std::printf("  CPU of the window's thread alone:     %.2f %% of one core\n", f.windowThread);
    std::printf("  one redraw of the full plot:          %.2f ms of CPU\n", f.paintMs);
}

} // namespace

int main(int argc, char** argv)
{
    int seconds = 60;
    int span = 0; // 0: both 5 and 30
    bool live = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--live") {
            live = true;
        } else if (word == "--span" && i + 1 < argc) {
            span = std::atoi(argv[++i]);
        } else {
            seconds = std::atoi(argv[i]);
        }
    }
    if (seconds < 1 || span < 0 || span > 120) {
        std::fprintf(stderr, "usage: monitor_window_bench [SECONDS] [--span MINUTES] [--live]\n");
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
    const QString settings = scratch.filePath(QStringLiteral("monitor.ini"));
    int status = 0;
    constexpr double kGoal = 2.0;
    constexpr double kLongSpanFactor = 1.2;
    if (span != 0) {
        Figures f;
        status = Measure(span, seconds, live, settings, f) ? 0 : 1;
        Print(span, live, f);
    } else {
        Figures shortSpan;
        Figures longSpan;
        status =
            Measure(5, seconds, live, settings, shortSpan) && Measure(30, seconds, live, settings, longSpan) ? 0 : 1;
        Print(5, live, shortSpan);
        Print(30, live, longSpan);
        const double ratio = longSpan.process / shortSpan.process;
        std::printf("goal: under %.0f %% of one core at a 5-minute span: %s (%.2f %%)\n", kGoal,
                    shortSpan.process < kGoal ? "met" : "NOT met", shortSpan.process);
        std::printf("goal: within %.1f x of that at a 30-minute span: %s (%.2f x)\n", kLongSpanFactor,
                    ratio <= kLongSpanFactor ? "met" : "NOT met", ratio);
    }
    sim.terminate();
    sim.waitForFinished(5000);
    return status;
}
