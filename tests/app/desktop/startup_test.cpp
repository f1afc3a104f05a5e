// Start-up of the tool as the executable runs it: names, the user's locale, the
// modal main dialog, and the end of the program with it. A process of its own, since
// the application object makes the one QApplication.

#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <regex>
#include <string>

#include "app/desktop/molvex_settings_update_app.h"
#include "app/procedure/factory_procedure.h"
#include "app/procedure/local_date.h"
#include "desktop_test_support.h"
#include "tests/support/sim_fixture.h"

namespace molvex::desktop::testing {
namespace {

TEST(Startup, NamesTheToolKeepsTheUsersLocaleAndEndsWithTheDialog)
{
    constexpr const char* kDecimalCommaLocale = "de_DE.UTF-8";
    if (std::setlocale(LC_ALL, kDecimalCommaLocale) == nullptr) {
        GTEST_SKIP() << kDecimalCommaLocale << " is not installed";
    }
    std::setlocale(LC_ALL, "C");
    setenv("LC_ALL", kDecimalCommaLocale, 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    molvex::testing::PortsDirectory ports;

    char name[] = "MolvexSettingsUpdate";
    char* argv[] = {name, nullptr};
    int argc = 1;
    CMolvexSettingsUpdateApp app(argc, argv);
    // The environment's locale is in force, numbers included; what must not follow it
    // uses the C locale per call.
    EXPECT_EQ(std::string(std::setlocale(LC_TIME, nullptr)), kDecimalCommaLocale);
    EXPECT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)), kDecimalCommaLocale);
    EXPECT_EQ(std::string(std::localeconv()->decimal_point), ",");
    EXPECT_TRUE(std::regex_match(CalibrationDateText(),
                                 std::regex(R"(\d\d-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d\d)")));

    ModalCloser closer;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(closer.Closed(), 1);
    EXPECT_EQ(closer.ClassName(), "molvex::desktop::CMolvexSettingsUpdateDlg");
    EXPECT_EQ(closer.Title(), "S/N Update");
    EXPECT_EQ(QCoreApplication::organizationName(), "Molvex Instruments");
    EXPECT_EQ(QCoreApplication::applicationName(), "molvex_desktop_startup_test");
}

} // namespace
} // namespace molvex::desktop::testing
