// MolvexSettingsUpdate.exe: the "S/N Update" dialog as a native Windows dialog.
#include <windows.h>

#include <commctrl.h>

#include "app/cli/exit_status.h"
#include "app/cli/interrupt_signals.h"
#include "app/windows/molvex_settings_update_dlg_win.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE /*previous*/, LPSTR /*commandLine*/, int /*show*/)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // Where the program has a console, its Ctrl+C, Ctrl+Break and close stop a run as
    // the dialog's Close and Yes do.
    molvex::CancelToken systemStop;
    const molvex::cli::ScopedInterruptSignals stopEvents(systemStop);
    // The dialog owns the link; closing the dialog ends the program.
    molvex::windows::CMolvexSettingsUpdateDlg dialog(instance);
    dialog.DoModal(&systemStop);
    return stopEvents.Received() != 0 ? molvex::cli::ExitStatusForSignal(stopEvents.Received()) : 0;
}
