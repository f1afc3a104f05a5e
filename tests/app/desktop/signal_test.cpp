// SIGINT, SIGTERM and SIGHUP to the desktop tool during an upload: a close whose stop
// question is answered yes, so the run ends at its next exchange with LOCAL, its
// message and its log line, and the program with 128 + the signal. One stop delivered
// twice is one stop; a second request well after the first ends the program at once.

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/procedure/operator_messages.h"
#include "desktop_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/file_text.h"

namespace molvex::desktop::testing {
namespace {

// The scene's standard output, line by line as it comes.
class Scene {
public:
    explicit Scene(const QStringList& arguments = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        // A scene ended at once leaves its scratch folders: inside this one, which goes.
        environment.insert(QStringLiteral("TMPDIR"), scratch_.path());
        process_.setProcessEnvironment(environment);
        process_.start(QStringLiteral(MOLVEX_SIGNAL_SCENE_EXE), arguments);
    }
    ~Scene()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // The rest of the first line that begins with `prefix`, once it has come; nullopt after `timeoutMs`.
    std::optional<std::string> Await(const std::string& prefix, int timeoutMs = 60000)
    {
        const bool seen = WaitFor(
            [&] {
                while (process_.canReadLine()) {
                    lines_.push_back(process_.readLine().trimmed().toStdString());
                }
                for (const std::string& line : lines_) {
                    if (line.starts_with(prefix)) {
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        if (!seen) {
            return std::nullopt;
        }
        for (const std::string& line : lines_) {
            if (line.starts_with(prefix)) {
                return line.substr(prefix.size());
            }
        }
        return std::nullopt;
    }
    void Signal(int number) { ::kill(static_cast<pid_t>(process_.processId()), number); }
    bool Ends() { return process_.waitForFinished(60000); }
    int ExitStatus() const { return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1; }
    std::string Errors() { return process_.readAllStandardError().toStdString(); }
    const std::vector<std::string>& Lines() const { return lines_; }

private:
    QTemporaryDir scratch_;
    QProcess process_;
    std::vector<std::string> lines_;
};

TEST(DialogSignals, EachStopsTheUploadAsCloseAndYesDo)
{
    struct Case {
        const char* name;
        std::vector<int> sent; // 5 ms apart, as one stop delivered twice comes
        int status;
    };
    const Case cases[] = {
        {"INT", {SIGINT}, 128 + SIGINT},
        {"TERM", {SIGTERM}, 128 + SIGTERM},
        {"HUP", {SIGHUP}, 128 + SIGHUP},
        {"TERM twice", {SIGTERM, SIGTERM}, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        const std::optional<std::string> log = scene.Await("log ");
        ASSERT_TRUE(log) << scene.Errors();
        ASSERT_TRUE(scene.Await("writing")) << scene.Errors();
        for (const int number : c.sent) {
            scene.Signal(number);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(scene.Await("status ")) << scene.Errors() << ::testing::PrintToString(scene.Lines());
        ASSERT_TRUE(scene.Ends());
        EXPECT_EQ(scene.Await("message "), std::string(kMsgInterruptedAfterWrites));
        EXPECT_EQ(scene.Await("status "), std::to_string(c.status));
        EXPECT_TRUE(scene.Await("LOCAL last", 0));
        const std::optional<std::string> logged = scene.Await("logged ", 0);
        ASSERT_TRUE(logged);
        EXPECT_NE(logged->find("\"outcome\":\"interrupted\""), std::string::npos) << *logged;
    }
}

// The run's message waits for its OK; a second signal a while later ends the program
// there, its log line written.
TEST(DialogSignals, SecondSignalWellAfterTheFirstEndsAtOnce)
{
    Scene scene({QStringLiteral("--keep-messages")});
    const std::optional<std::string> log = scene.Await("log ");
    ASSERT_TRUE(log) << scene.Errors();
    ASSERT_TRUE(scene.Await("writing")) << scene.Errors();
    scene.Signal(SIGTERM);
    EXPECT_EQ(scene.Await("message "), std::string(kMsgInterruptedAfterWrites));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_FALSE(scene.Await("status ", 0)) << "ended before its message was acknowledged";
    scene.Signal(SIGINT);
    ASSERT_TRUE(scene.Ends());
    EXPECT_EQ(scene.ExitStatus(), 128 + SIGINT);
    const std::vector<std::string> logged = molvex::testing::FileLines(*log);
    ASSERT_EQ(logged.size(), 1U);
    EXPECT_NE(logged[0].find("\"outcome\":\"interrupted\""), std::string::npos) << logged[0];
}

} // namespace
} // namespace molvex::desktop::testing
