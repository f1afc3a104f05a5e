#pragma once
// The application: names itself, runs the main dialog modally and ends with it.

#include <QApplication>

namespace molvex::desktop {

class CMolvexSettingsUpdateApp {
public:
    CMolvexSettingsUpdateApp(int& argc, char** argv);

    // Start-up; returns once the main dialog has ended. Always false: the program then
    // ends instead of running an event loop of its own.
    bool InitInstance();

    // Organisation name, and the executable's file name as the application's name.
    static void NameApplication();

    // The whole program: "--help" prints the usage and "--version" the file version, both
    // without a display; anything else runs the tool.
    static int Main(int argc, char** argv);

private:
    QApplication m_application;
};

} // namespace molvex::desktop
