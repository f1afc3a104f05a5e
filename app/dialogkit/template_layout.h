#pragma once
// Builds a dialog's controls from its template: one widget per control, created in
// template order (which makes the tab order), placed through the base units of the
// dialog font.

#include <QFont>
#include <QIcon>
#include <QRect>
#include <QStringList>
#include <vector>

#include "app/resources/dialog_templates.h"

class QComboBox;
class QDialog;
class QWidget;

namespace molvex::dialogkit {

// The dialog font: the application's default sans-serif family at the template's size.
QFont DialogFont(int pointSize);
BaseUnits DialogBaseUnits(const QFont& font);

QRect ToQRect(const PixelRect& rect);
// Where a template control lands on screen. A drop-down list closes to its natural
// height and an icon shows at its natural size; everything else is the mapped rect.
QRect ControlRect(const ControlTemplate& control, BaseUnits base, const QWidget& widget);

// Widens a drop-down list, never narrows it, until the longest of `texts` shows whole
// in its closed box.
void GrowToFit(QComboBox& combo, const QStringList& texts);

// Sets window decorations, caption, font, fixed client size and the controls. The widgets come back in
// template order.
std::vector<QWidget*> ApplyTemplate(QDialog& dialog, const DialogTemplate& dialogTemplate, const QIcon& icon);

// The icon size static icon controls show.
inline constexpr int kIconSize = 32;

} // namespace molvex::dialogkit
