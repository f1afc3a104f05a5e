#pragma once
// Messages to the person at a native dialog: a modal box owned by the dialog, captioned
// with the application's name, with the exclamation icon and one OK button; and the beep.

#include <windows.h>

#include <string>

#include "app/dialogkit/message_beep.h"

namespace molvex::dialogkit {

void ShowDialogMessage(HWND dialog, const std::string& text);

// The executable's file name without its folder and extension; empty when the system
// does not say.
std::string ApplicationName();

} // namespace molvex::dialogkit
