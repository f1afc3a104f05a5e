// MolvexSettingsUpdate.exe: the "S/N Update" dialog as a native Windows dialog.
#include <windows.h>

#include <commctrl.h>

#include "app/windows/molvex_settings_update_dlg_win.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*show*/)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // The dialog owns the link; closing the dialog ends the program.
    molvex::windows::CMolvexSettingsUpdateDlg dialog(instance);
    dialog.DoModal();
    return 0;
}
