// The real k410-monitor-gui, offscreen, against a k410-sim process, with a FIFO where its
// settings file should be: it starts (nothing opens the FIFO), polls, and ends at SIGTERM
// after releasing the unit, telling on standard error that the settings were not saved.

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/app/desktop/desktop_test_support.h"

namespace molvex::monitor {
namespace {

using desktop::testing::WaitFor;

// Ends a process the test left running, so that a failing test does not leave it behind.
struct Reaped {
    ~Reaped()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QProcess process;
};

TEST(MonitorGuiSignal, AFifoAsTheSettingsFileNeitherHangsTheWindowNorItsEnd)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString ports = scratch.filePath(QStringLiteral("ports"));
    const QString folder = scratch.filePath(QStringLiteral("config/molvex-settings-update"));
    ASSERT_TRUE(QDir().mkpath(ports));
    ASSERT_TRUE(QDir().mkpath(folder));
    const std::string fifo = (folder + QStringLiteral("/monitor.ini")).toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MOLVEX_PORTS"), ports);
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    const QString transcript = scratch.filePath(QStringLiteral("transcript"));
    Reaped sim;
    sim.process.setProcessEnvironment(environment);
    sim.process.start(QStringLiteral(K410_SIM_EXE),
                      {QStringLiteral("--com"), QStringLiteral("7"), QStringLiteral("--transcript"), transcript});
    ASSERT_TRUE(WaitFor([&] { return sim.process.canReadLine(); }, 15000)) << "the simulator did not start";

    Reaped gui;
    gui.process.setProcessEnvironment(environment);
    gui.process.start(QStringLiteral(K410_MONITOR_GUI_EXE), {QStringLiteral("--port"), QStringLiteral("COM7")});
    ASSERT_TRUE(gui.process.waitForStarted(5000));
    const auto sent = [&] {
        QFile file(transcript);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The worker polls: the window is up, past reading its settings.
    ASSERT_TRUE(WaitFor([&] { return sent().count(":TEC:V?") >= 2; }, 60000))
        << gui.process.readAllStandardError().toStdString();

    gui.process.terminate();
    ASSERT_TRUE(gui.process.waitForFinished(30000)) << "SIGTERM did not end the window";
    EXPECT_EQ(gui.process.exitCode(), 128 + SIGTERM);
    EXPECT_TRUE(sent().endsWith("LOCAL\r\n"));
    const std::string err = gui.process.readAllStandardError().toStdString();
    EXPECT_NE(err.find("k410-monitor-gui: The settings were not saved: " + fifo + " is not a regular file.\n"),
              std::string::npos)
        << err;
    // Still the FIFO it was.
    struct stat after {};
    ASSERT_EQ(::stat(fifo.c_str(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode));
}

} // namespace
} // namespace molvex::monitor
