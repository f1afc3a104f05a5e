/*
 * Passes the command line to MonitorMain and returns its exit status.
 */
#include "app/monitor_window/monitor_app.h"

int main(int argc, char* argv[])
{
    return molvex::monitor::MonitorMain(argc, argv);
}
