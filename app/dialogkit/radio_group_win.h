#pragma once
// A group of radio buttons in a native dialog as one number: the group runs from the
// control `firstId` through the windows after it up to the next one with WS_GROUP; the
// controls that answer WM_GETDLGCODE with DLGC_RADIOBUTTON are numbered 0, 1, 2, ...

#include <windows.h>

namespace molvex::dialogkit {

inline constexpr int kReadRadioGroup = -2;

// With kReadRadioGroup: the number of the last checked button, or -1 when none is.
// With any other value: checks the button of that number, unchecks the others (all of
// them when there is no such button), and gives -1. -1 too when there is no `firstId`.
int RadioGroupSelection(HWND dialog, int firstId, int value);

} // namespace molvex::dialogkit
