/*
 * Treats a run of radio buttons in the dialog's control order as one choice. Both entry points
 * find where a group starts, by id or by walking back from a button, and let GroupButtons collect
 * the members up to the next group start. Checked states then change through SetChecked, so the
 * groups depend on the tags the controls carry and not on Qt's own exclusivity.
 */
#include "app/dialogkit/radio_group.h"

#include <QRadioButton>
#include <algorithm>
#include <vector>

#include "app/dialogkit/control_tags.h"

namespace molvex::dialogkit {
namespace {

// The radio buttons from controls[first] up to the next control that starts a group.
std::vector<QRadioButton*> GroupButtons(const std::vector<QWidget*>& controls, std::size_t first)
{
    std::vector<QRadioButton*> buttons;
    for (std::size_t j = first; j < controls.size(); ++j) {
        // The first control usually starts a group itself, so the test begins with the one after
        // it.
        if (j > first && StartsGroup(*controls[j])) {
            break;
        }
        if (auto* button = qobject_cast<QRadioButton*>(controls[j])) {
            buttons.push_back(button);
        }
    }
    return buttons;
}

void SetChecked(QRadioButton& button, bool checked)
{
    // Buttons of one template group are exclusive by the group, not by Qt: without
    // that, Qt would refuse to uncheck the last checked one.
    const bool exclusive = button.autoExclusive();
    button.setAutoExclusive(false);
    button.setChecked(checked);
    button.setAutoExclusive(exclusive);
}

} // namespace

int RadioGroupSelection(QWidget& dialog, int firstId, int value)
{
    const std::vector<QWidget*> controls = DialogControls(dialog);
    std::size_t first = 0;
    while (first < controls.size() && ControlId(*controls[first]) != firstId) {
        ++first;
    }
    // An unknown firstId leaves first at controls.size(), which gives an empty list: reading then
    // yields -1 and setting changes nothing.
    const std::vector<QRadioButton*> buttons = GroupButtons(controls, first);
    if (value == kReadRadioGroup) {
        int checked = -1;
        for (std::size_t n = 0; n < buttons.size(); ++n) {
            if (buttons[n]->isChecked()) {
                checked = static_cast<int>(n);
            }
        }
        return checked;
    }
    for (std::size_t n = 0; n < buttons.size(); ++n) {
        SetChecked(*buttons[n], static_cast<int>(n) == value);
    }
    return -1;
}

void CheckRadioButton(QWidget& dialog, QWidget& button)
{
    const std::vector<QWidget*> controls = DialogControls(dialog);
    const auto at = std::find(controls.begin(), controls.end(), &button);
    if (at == controls.end()) {
        return;
    }
    auto start = static_cast<std::size_t>(at - controls.begin());
    // Stops at the group's first control, or at index 0 when no control before the button is
    // marked as a start.
    while (start > 0 && !StartsGroup(*controls[start])) {
        --start;
    }
    for (QRadioButton* member : GroupButtons(controls, start)) {
        SetChecked(*member, member == &button);
    }
}

} // namespace molvex::dialogkit
