// The real executable on a real X server: it starts, shows its dialog, and the screen
// shows something a person can look at (saved next to the test).

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include "desktop_test_support.h"
#include "tests/support/sim_fixture.h"

namespace molvex::desktop::testing {
namespace {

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

// Asks the process to end (so that an X server removes its socket and lock), and
// kills it only if it will not.
class ScopedProcess {
public:
    ~ScopedProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000)) {
                process.kill();
                process.waitForFinished(5000);
            }
        }
    }
    QProcess process;
};

TEST(Screenshot, MainDialogShowsUnderXvfb)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString import = QStandardPaths::findExecutable(QStringLiteral("import"));
    if (xvfb.isEmpty() || import.isEmpty()) {
        GTEST_SKIP() << "needs Xvfb and ImageMagick's import";
    }

    ScopedProcess server;
    server.process.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp")});
    ASSERT_TRUE(server.process.waitForStarted(5000));
    ASSERT_TRUE(WaitFor([&] { return server.process.canReadLine(); }, 15000)) << "Xvfb gave no display";
    const QString display = QStringLiteral(":") + QString::fromLatin1(server.process.readLine()).trimmed();

    // The tool gets one try at connecting: make sure the server takes clients first.
    const QString shot = QStringLiteral(MOLVEX_SCREENSHOT_PATH);
    ASSERT_TRUE(WaitFor(
        [&] {
            return QProcess::execute(import, {QStringLiteral("-display"), display, QStringLiteral("-window"),
                                              QStringLiteral("root"), shot}) == 0;
        },
        15000))
        << "the X server on " << display.toStdString() << " takes no clients";

    molvex::testing::PortsDirectory ports;
    AddPort(ports.Path(), 1);
    AddPort(ports.Path(), 3);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    ScopedProcess tool;
    tool.process.setProcessEnvironment(environment);
    tool.process.start(QStringLiteral(MOLVEX_DESKTOP_EXE), {});
    ASSERT_TRUE(tool.process.waitForStarted(5000));

    QRect drawn;
    const bool shown = WaitFor(
        [&] {
            QFile::remove(shot);
            QProcess::execute(import, {QStringLiteral("-display"), display, QStringLiteral("-window"),
                                       QStringLiteral("root"), shot});
            const QImage image(shot);
            drawn = image.isNull() ? QRect() : DrawnArea(image);
            return drawn.width() > 200 && drawn.height() > 200;
        },
        20000);
    EXPECT_EQ(tool.process.state(), QProcess::Running) << tool.process.readAllStandardError().toStdString();
    ASSERT_TRUE(shown) << "nothing drawn; last screenshot in " << shot.toStdString();
    // A fixed-size dialog, not a full-screen window.
    EXPECT_LT(drawn.width(), 600);
    EXPECT_LT(drawn.height(), 440);
}

} // namespace
} // namespace molvex::desktop::testing
