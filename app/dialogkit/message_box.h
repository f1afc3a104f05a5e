#pragma once
// Messages to the person at a Qt dialog: a modal box owned by the dialog, captioned with
// the application's name, with the warning icon and one OK button; and the beep.

#include <string>

#include "app/dialogkit/message_beep.h"

class QWidget;

namespace molvex::dialogkit {

void ShowDialogMessage(QWidget& dialog, const std::string& text);

} // namespace molvex::dialogkit
