#pragma once
// The application: names itself, runs the main dialog modally and ends with it.

#include <QApplication>

namespace molvex::desktop {

class CMolvexSettingsUpdateDlg;

class CMolvexSettingsUpdateApp {
public:
    CMolvexSettingsUpdateApp(int& argc, char** argv);

    // Start-up; returns once the main dialog has ended. Always false: the program then
    // ends instead of running an event loop of its own.
    bool InitInstance();

    // Organisation name, and the executable's file name as the application's name.
    static void NameApplication();

    // Runs `dialog` modally. SIGINT, SIGTERM and SIGHUP come to it as a close whose stop
    // question is answered yes; the result is then 128 + the signal's number, else 0.
    static int RunModal(CMolvexSettingsUpdateDlg& dialog);

    // The whole program: "--help" prints the usage and "--version" the file version, both
    // without a display; anything else runs the tool.
    static int Main(int argc, char** argv);

    // What the program ends with: 128 + N when signal N closed the dialog, else 0.
    int ExitStatus() const { return m_exitStatus; }

private:
    QApplication m_application;
    int m_exitStatus = 0;
};

} // namespace molvex::desktop
