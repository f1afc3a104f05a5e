#pragma once
// Messages to the person at the dialog: a modal box owned by the dialog, captioned with
// the application's name, with the warning icon and one OK button; and the beep.

#include <string>

class QWidget;

namespace molvex::dialogkit {

void ShowDialogMessage(QWidget& dialog, const std::string& text);

// The default message beep.
void MessageBeep();

// Tests count beeps: the function MessageBeep calls, and the one it called before.
using BeepFunction = void (*)();
BeepFunction SetBeepFunction(BeepFunction beep);

} // namespace molvex::dialogkit
