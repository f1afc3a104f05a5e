// The real executable on a real X server: it starts, shows its dialog, and the screen
// shows something a person can look at (saved next to the test), at scale 1 and 2, and
// in the middle of a run.

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app/procedure/factory_procedure.h"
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

QString ShotPath(const char* name)
{
    return QStringLiteral(MOLVEX_SCREENSHOT_DIR "/MolvexSettingsUpdate-%1.png").arg(QString::fromUtf8(name));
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

// An Xvfb server that takes clients, and screenshots of its root window.
class Screenshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        import_ = QStandardPaths::findExecutable(QStringLiteral("import"));
        if (xvfb.isEmpty() || import_.isEmpty()) {
            GTEST_SKIP() << "needs Xvfb and ImageMagick's import";
        }
        server_.process.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                     QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                     QStringLiteral("tcp")});
        ASSERT_TRUE(server_.process.waitForStarted(5000));
        ASSERT_TRUE(WaitFor([&] { return server_.process.canReadLine(); }, 15000)) << "Xvfb gave no display";
        display_ = QStringLiteral(":") + QString::fromLatin1(server_.process.readLine()).trimmed();
        // A client gets one try at connecting: make sure the server takes clients first.
        ASSERT_TRUE(WaitFor([&] { return Shot(ShotPath("probe")).width() > 0; }, 15000))
            << "the X server on " << display_.toStdString() << " takes no clients";
    }

    QImage Shot(const QString& path)
    {
        QFile::remove(path);
        QProcess::execute(import_, {QStringLiteral("-display"), display_, QStringLiteral("-window"),
                                    QStringLiteral("root"), path});
        return QImage(path);
    }

    // Waits until a dialog-sized window shows, and returns what it covers.
    QRect ShotOfDialog(const QString& path, int minimumSize)
    {
        QRect drawn;
        WaitFor(
            [&] {
                const QImage image = Shot(path);
                drawn = image.isNull() ? QRect() : DrawnArea(image);
                return drawn.width() > minimumSize && drawn.height() > minimumSize;
            },
            20000);
        return drawn;
    }

    QProcessEnvironment ClientEnvironment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display_);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        return environment;
    }

private:
    ScopedProcess server_;
    QString import_;
    QString display_;
};

class ScaledScreenshot : public Screenshot, public ::testing::WithParamInterface<int> {};

TEST_P(ScaledScreenshot, MainDialogShowsUnderXvfb)
{
    const int scale = GetParam();
    molvex::testing::PortsDirectory ports;
    AddPort(ports.Path(), 1);
    AddPort(ports.Path(), 3);

    QProcessEnvironment environment = ClientEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale));
    ScopedProcess tool;
    tool.process.setProcessEnvironment(environment);
    tool.process.start(QStringLiteral(MOLVEX_DESKTOP_EXE), {});
    ASSERT_TRUE(tool.process.waitForStarted(5000));

    const QString shot = ShotPath(scale == 1 ? "screenshot" : "scale2");
    const QRect drawn = ShotOfDialog(shot, 200 * scale);
    EXPECT_EQ(tool.process.state(), QProcess::Running) << tool.process.readAllStandardError().toStdString();
    ASSERT_TRUE(drawn.width() > 200 * scale && drawn.height() > 200 * scale)
        << "nothing drawn; last screenshot in " << shot.toStdString();
    // A fixed-size dialog, not a full-screen window.
    EXPECT_LT(drawn.width(), 600 * scale);
    EXPECT_LT(drawn.height(), 440 * scale);
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledScreenshot, ::testing::Values(1, 2),
                         [](const auto& testCase) { return "Scale" + std::to_string(testCase.param); });

// Mid-run: the step shows where the instructions were, the inputs are greyed, and a
// close request has put the stop question over the dialog.
TEST_F(Screenshot, MidRunShowsTheStepAndTheStopQuestion)
{
    ScopedProcess scene;
    scene.process.setProcessEnvironment(ClientEnvironment());
    scene.process.start(QStringLiteral(MOLVEX_RUN_SCENE_EXE), {});
    ASSERT_TRUE(scene.process.waitForStarted(5000));
    ASSERT_TRUE(WaitFor([&] { return scene.process.canReadLine(); }, 30000))
        << scene.process.readAllStandardError().toStdString();
    EXPECT_EQ(scene.process.readLine().trimmed(), "ready");

    const QString shot = ShotPath("running");
    const QRect drawn = ShotOfDialog(shot, 200);
    EXPECT_TRUE(drawn.width() > 200 && drawn.height() > 200) << "nothing drawn; see " << shot.toStdString();

    // Answered yes: the run stops before any write, says the unit is left in its service
    // state, and the window closes.
    scene.process.closeWriteChannel();
    EXPECT_TRUE(scene.process.waitForFinished(60000));
    EXPECT_EQ(scene.process.exitCode(), 0) << scene.process.readAllStandardError().toStdString();
    EXPECT_EQ(scene.process.readAllStandardOutput().toStdString(),
              std::string(kMsgInterruptedInService) + "\nclosed\n");
}

} // namespace
} // namespace molvex::desktop::testing
