#pragma once
// k410-monitor-gui: its command line and its start.

#include <string>

namespace molvex::monitor {

inline constexpr const char* kGuiProgramName = "k410-monitor-gui";
inline constexpr const char* kWindowTitle = "K410 Monitor";

struct GuiCommandLine {
    int port = 0; // 0: none given
    bool help = false;
    bool version = false;
    std::string error; // empty when the command line is usable
};

// --port N or COMn (also --port=N), --help, --version; Qt's own options pass through.
GuiCommandLine ParseGuiCommandLine(int argc, char** argv);

// Names the application (organisation, name, icon) as the window shows it.
void NameMonitorApplication();

// The program: returns its exit status.
int MonitorMain(int argc, char** argv);

} // namespace molvex::monitor
