/*
 * Hands the command line to the application class and returns its status.
 */
#include "app/desktop/molvex_settings_update_app.h"

int main(int argc, char* argv[])
{
    return molvex::desktop::CMolvexSettingsUpdateApp::Main(argc, argv);
}
