#include "app/dialogkit/radio_group_win.h"

namespace molvex::dialogkit {

int RadioGroupSelection(HWND dialog, int firstId, int value)
{
    int selected = -1;
    int number = 0;
    HWND first = GetDlgItem(dialog, firstId);
    for (HWND control = first; control != nullptr; control = GetWindow(control, GW_HWNDNEXT)) {
        // The first control is taken whatever its style.
        if (control != first && (GetWindowLongA(control, GWL_STYLE) & WS_GROUP) != 0) {
            break;
        }
        if ((SendMessageA(control, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) == 0) {
            continue;
        }
        if (value == kReadRadioGroup) {
            if (SendMessageA(control, BM_GETCHECK, 0, 0) != 0) {
                selected = number;
            }
        } else {
            SendMessageA(control, BM_SETCHECK, number == value ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        ++number;
    }
    return selected;
}

} // namespace molvex::dialogkit
