#pragma once
// A group of radio buttons as one number: the group runs from the control `firstId`
// through the controls after it in template order, up to the next control that starts a
// group; its radio buttons are numbered 0, 1, 2, ... and other controls are skipped.

class QWidget;

namespace molvex::dialogkit {

inline constexpr int kReadRadioGroup = -2;

// With kReadRadioGroup: the number of the last checked button, or -1 when none is.
// With any other value: checks the button of that number, unchecks the others (all of
// them when there is no such button), and gives -1. -1 too when there is no `firstId`.
int RadioGroupSelection(QWidget& dialog, int firstId, int value);

// Checks `button` and unchecks the other radio buttons of its group, as a click on an
// automatic radio button does.
void CheckRadioButton(QWidget& dialog, QWidget& button);

} // namespace molvex::dialogkit
