// The real k410-monitor-gui on a 1024 x 768 X server against a k410-sim process: started
// with --port, it connects with its saved settings and plots; five seconds in and twenty
// seconds in the screen is saved beside the test for a person to look at, and the window
// fits the screen with room to spare.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

#include "tests/app/desktop/desktop_test_support.h"

namespace molvex::monitor {
namespace {

using desktop::testing::WaitFor;

// Asks the process to end, and kills it only if it will not.
class ScopedProcess {
public:
    ~ScopedProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(10000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
    QProcess process;
};

// Pixels that are not the server's black root window.
QRect DrawnArea(const QImage& image)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if ((image.pixel(x, y) & 0xFFFFFFU) != 0) {
                area |= QRect(x, y, 1, 1);
            }
        }
    }
    return area;
}

TEST(MonitorScreenshot, PlotsTwentySecondsOfASimulatedUnitUnderXvfb)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString import = QStandardPaths::findExecutable(QStringLiteral("import"));
    if (xvfb.isEmpty() || import.isEmpty()) {
        GTEST_SKIP() << "needs Xvfb and ImageMagick's import";
    }
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString ports = scratch.filePath(QStringLiteral("ports"));
    const QString config = scratch.filePath(QStringLiteral("config"));
    ASSERT_TRUE(QDir().mkpath(ports));
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/molvex-settings-update")));
    // The saved settings the window starts with: four readings every 250 ms, one minute shown.
    QFile settings(config + QStringLiteral("/molvex-settings-update/monitor.ini"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write("[Monitor]\nPeriodMs=250\nSpanMinutes=1\nWindow=40\n");
    settings.close();

    ScopedProcess server;
    server.process.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp")});
    ASSERT_TRUE(server.process.waitForStarted(5000));
    ASSERT_TRUE(WaitFor([&] { return server.process.canReadLine(); }, 15000)) << "Xvfb gave no display";
    const QString display = QStringLiteral(":") + QString::fromLatin1(server.process.readLine()).trimmed();
    QString shot = QStringLiteral(MOLVEX_SCREENSHOT_DIR "/k410-monitor-gui-5s.png");
    const auto take = [&] {
        QFile::remove(shot);
        QProcess::execute(import, {QStringLiteral("-display"), display, QStringLiteral("-window"),
                                   QStringLiteral("root"), shot});
        return QImage(shot);
    };
    ASSERT_TRUE(WaitFor([&] { return take().width() > 0; }, 15000)) << "the X server takes no clients";

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MOLVEX_PORTS"), ports);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    const QString transcript = scratch.filePath(QStringLiteral("transcript"));
    ScopedProcess sim;
    sim.process.setProcessEnvironment(environment);
    sim.process.start(QStringLiteral(K410_SIM_EXE),
                      {QStringLiteral("--com"), QStringLiteral("7"), QStringLiteral("--transcript"), transcript});
    ASSERT_TRUE(WaitFor([&] { return sim.process.canReadLine(); }, 15000)) << "the simulator did not start";

    ScopedProcess gui;
    gui.process.setProcessEnvironment(environment);
    gui.process.start(QStringLiteral(K410_MONITOR_GUI_EXE), {QStringLiteral("--port"), QStringLiteral("COM7")});
    ASSERT_TRUE(gui.process.waitForStarted(5000));
    const auto voltageQueries = [&] {
        QFile file(transcript);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count(":TEC:V?") : 0;
    };
    // A fresh session: five seconds at four readings a second.
    ASSERT_TRUE(WaitFor([&] { return voltageQueries() >= 20; }, 120000))
        << "the window did not poll: " << gui.process.readAllStandardError().toStdString();
    WaitFor([] { return false; }, 600);
    EXPECT_FALSE(take().isNull()) << "see " << shot.toStdString();
    shot = QStringLiteral(MOLVEX_SCREENSHOT_DIR "/k410-monitor-gui.png");
    // Twenty seconds of readings: eighty voltage queries.
    ASSERT_TRUE(WaitFor([&] { return voltageQueries() >= 80; }, 120000))
        << "the window did not poll: " << gui.process.readAllStandardError().toStdString();
    // A redraw or two after the last of them.
    WaitFor([] { return false; }, 600);
    const QImage image = take();
    const QRect drawn = image.isNull() ? QRect() : DrawnArea(image);
    EXPECT_EQ(gui.process.state(), QProcess::Running) << gui.process.readAllStandardError().toStdString();
    EXPECT_GT(drawn.width(), 800) << "see " << shot.toStdString();
    EXPECT_GT(drawn.height(), 400) << "see " << shot.toStdString();
    // Within 1000 x 700: on a 1024 x 768 bench screen nothing is cut off.
    EXPECT_LE(drawn.width(), 1000) << "see " << shot.toStdString();
    EXPECT_LE(drawn.height(), 700) << "see " << shot.toStdString();

    // Closing releases the unit.
    gui.process.terminate();
    EXPECT_TRUE(gui.process.waitForFinished(30000));
    EXPECT_TRUE(WaitFor(
        [&] {
            QFile file(transcript);
            return file.open(QIODevice::ReadOnly) && file.readAll().endsWith("LOCAL\r\n");
        },
        10000));
}

} // namespace
} // namespace molvex::monitor
