#pragma once
// A dialog's controls carry what their template says about them: the control id and
// whether the control starts a group. The controls are the dialog's direct children in
// creation order, which is template order.

#include <vector>

class QWidget;

namespace molvex::dialogkit {

void TagControl(QWidget& control, int id, bool startsGroup);

// The tagged controls of `dialog`, in template order.
std::vector<QWidget*> DialogControls(const QWidget& dialog);
// The first control with `id`, or nullptr.
QWidget* FindControl(const QWidget& dialog, int id);

int ControlId(const QWidget& control);
bool StartsGroup(const QWidget& control);

} // namespace molvex::dialogkit
