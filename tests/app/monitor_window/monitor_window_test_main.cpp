// One QApplication for the monitor window's tests, named as the program names itself.

#include <QApplication>
#include <gtest/gtest.h>

#include "app/monitor_window/monitor_app.h"

int main(int argc, char** argv)
{
    // Test discovery runs without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    molvex::monitor::NameMonitorApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
