// One QApplication for all the dialog tests, named the way the tool names itself.

#include <QApplication>
#include <gtest/gtest.h>

#include "app/desktop/molvex_settings_update_app.h"

int main(int argc, char** argv)
{
    // Test discovery runs without the tests' environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    molvex::desktop::CMolvexSettingsUpdateApp::NameApplication();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
