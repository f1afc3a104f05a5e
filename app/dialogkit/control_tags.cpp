/*
 * Stores a control's id and group flag as dynamic properties on the widget, so that lookups need
 * no table beside the dialog's own child list.
 */
#include "app/dialogkit/control_tags.h"

#include <QVariant>
#include <QWidget>

namespace molvex::dialogkit {
namespace {

constexpr const char* kIdProperty = "controlId";
constexpr const char* kGroupProperty = "startsGroup";

} // namespace

void TagControl(QWidget& control, int id, bool startsGroup)
{
    control.setProperty(kIdProperty, id);
    control.setProperty(kGroupProperty, startsGroup);
}

std::vector<QWidget*> DialogControls(const QWidget& dialog)
{
    std::vector<QWidget*> controls;
    for (QObject* child : dialog.children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // An untagged widget would read as id 0, so the property's presence is tested, not its
        // value.
        if (widget != nullptr && widget->property(kIdProperty).isValid()) {
            controls.push_back(widget);
        }
    }
    return controls;
}

QWidget* FindControl(const QWidget& dialog, int id)
{
    // Static texts can share the id -1, in which case only the first of them is found.
    for (QWidget* control : DialogControls(dialog)) {
        if (ControlId(*control) == id) {
            return control;
        }
    }
    return nullptr;
}

int ControlId(const QWidget& control)
{
    return control.property(kIdProperty).toInt();
}

bool StartsGroup(const QWidget& control)
{
    return control.property(kGroupProperty).toBool();
}

} // namespace molvex::dialogkit
