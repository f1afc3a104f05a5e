#pragma once
// The default message beep, which tests can count.

namespace molvex::dialogkit {

void MessageBeep();

// Tests count beeps: the function MessageBeep calls, and the one it called before.
// nullptr puts back the kit's own beep.
using BeepFunction = void (*)();
BeepFunction SetBeepFunction(BeepFunction beep);

// The kit's own beep (message_box.cpp with Qt, message_box_win.cpp on Windows).
void SystemBeep();

} // namespace molvex::dialogkit
