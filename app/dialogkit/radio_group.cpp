#include "app/dialogkit/radio_group.h"

#include <QRadioButton>
#include <vector>

#include "app/dialogkit/control_tags.h"

namespace molvex::dialogkit {
namespace {

std::vector<QRadioButton*> GroupButtons(const QWidget& dialog, int firstId)
{
    const std::vector<QWidget*> controls = DialogControls(dialog);
    std::vector<QRadioButton*> buttons;
    std::size_t i = 0;
    while (i < controls.size() && ControlId(*controls[i]) != firstId) {
        ++i;
    }
    for (std::size_t j = i; j < controls.size(); ++j) {
        if (j > i && StartsGroup(*controls[j])) {
            break;
        }
        if (auto* button = qobject_cast<QRadioButton*>(controls[j])) {
            buttons.push_back(button);
        }
    }
    return buttons;
}

} // namespace

int RadioGroupSelection(QWidget& dialog, int firstId, int value)
{
    const std::vector<QRadioButton*> buttons = GroupButtons(dialog, firstId);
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
        // Buttons of one template group are exclusive by the group, not by Qt: without
        // that, Qt would refuse to uncheck the last checked one.
        const bool exclusive = buttons[n]->autoExclusive();
        buttons[n]->setAutoExclusive(false);
        buttons[n]->setChecked(static_cast<int>(n) == value);
        buttons[n]->setAutoExclusive(exclusive);
    }
    return -1;
}

} // namespace molvex::dialogkit
