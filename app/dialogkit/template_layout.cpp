/*
 * Turns a dialog template into live Qt widgets. ApplyTemplate sets up the window and its font,
 * derives the base units from that font, then has CreateControl make the widgets and ControlRect
 * place them. The font must come first, because both the scaling of template units and the natural
 * size of a combo box depend on it. Group and id tags put on during creation are what the radio
 * group code later relies on.
 */
#include "app/dialogkit/template_layout.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <algorithm>

#include "app/dialogkit/control_tags.h"
#include "app/dialogkit/radio_group.h"

namespace molvex::dialogkit {
namespace {

constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

QString Text(const ControlTemplate& control)
{
    return control.text != nullptr ? QString::fromUtf8(control.text) : QString();
}

// The dialog is the parent of the new widget and so owns it; the returned pointer must not be
// deleted by the caller.
QWidget* CreateControl(QDialog& dialog, const ControlTemplate& control, const QIcon& icon)
{
    const bool tabStop = (control.style & kTabStop) != 0;
    QWidget* widget = nullptr;
    switch (control.kind) {
    case ControlKind::StaticText: {
        auto* label = new QLabel(Text(control), &dialog);
        // Plain text keeps Qt from guessing that a caption containing markup characters is rich
        // text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        const Qt::Alignment horizontal = (control.style & kCenter) != 0 ? Qt::AlignHCenter : Qt::AlignLeft;
        label->setAlignment(horizontal | Qt::AlignTop);
        widget = label;
        break;
    }
    case ControlKind::StaticIcon: {
        auto* label = new QLabel(&dialog);
        label->setPixmap(icon.pixmap(kIconSize, kIconSize));
        widget = label;
        break;
    }
    case ControlKind::ComboBox: {
        auto* combo = new QComboBox(&dialog);
        // A combo box without the drop-down-list style also lets the person type a value.
        combo->setEditable((control.style & kDropDownList) == 0);
        widget = combo;
        break;
    }
    case ControlKind::PushButton: {
        auto* button = new QPushButton(Text(control), &dialog);
        const bool isDefault = (control.style & kDefPushButton) != 0;
        button->setDefault(isDefault);
        // Qt makes push buttons in a dialog auto-default, so Enter would press whichever one has
        // the focus. Tying this to the template's flag leaves Enter to the marked button.
        button->setAutoDefault(isDefault);
        widget = button;
        break;
    }
    case ControlKind::Edit: {
        auto* edit = new QLineEdit(&dialog);
        edit->setFrame((control.style & kBorder) != 0);
        widget = edit;
        break;
    }
    case ControlKind::RadioButton: {
        // Qt would make every radio button of the dialog one group; the template's
        // group-start flags make the groups instead.
        auto* radio = new QRadioButton(Text(control), &dialog);
        radio->setAutoExclusive(false);
        // clicked comes from the person's action and not from setChecked, so the changes
        // CheckRadioButton makes do not call it again. With auto-exclusivity off, this connection
        // is what unchecks the rest of the group.
        QObject::connect(radio, &QRadioButton::clicked, &dialog,
                         [&dialog, radio] { CheckRadioButton(dialog, *radio); });
        widget = radio;
        break;
    }
    }
    // Set for labels as well as inputs: without the tab-stop flag a control takes the focus
    // neither by Tab nor by a click.
    widget->setFocusPolicy(tabStop ? Qt::StrongFocus : Qt::NoFocus);
    TagControl(*widget, control.id, (control.style & kGroup) != 0);
    return widget;
}

} // namespace

QFont DialogFont(int pointSize)
{
    QFont font = QApplication::font();
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(pointSize);
    return font;
}

BaseUnits DialogBaseUnits(const QFont& font)
{
    const QFontMetrics metrics(font);
    // The width is that of the whole 52-letter string; BaseUnitsFromMetrics turns it into units.
    return BaseUnitsFromMetrics(metrics.horizontalAdvance(QString::fromLatin1(kAlphabet)), metrics.height());
}

QRect ToQRect(const PixelRect& rect)
{
    return {rect.x, rect.y, rect.width, rect.height};
}

QRect ControlRect(const ControlTemplate& control, BaseUnits base, const QWidget& widget)
{
    QRect rect = ToQRect(MapDialogRect(control.x, control.y, control.cx, control.cy, base));
    if (control.kind == ControlKind::ComboBox) {
        // The template height of a combo box includes its dropped-down list, so the closed box
        // takes the height the style asks for. The widget must already have the dialog font for
        // this to be right.
        rect.setHeight(widget.sizeHint().height());
    } else if (control.kind == ControlKind::StaticIcon) {
        rect.setSize({kIconSize, kIconSize});
    }
    return rect;
}

void GrowToFit(QComboBox& combo, const QStringList& texts)
{
    int widest = 0;
    for (const QString& text : texts) {
        widest = std::max(widest, combo.fontMetrics().horizontalAdvance(text));
    }
    // The style adds its frame, margins and arrow around the text, as it does for the list's own size hint.
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = combo.isEditable();
    const QSize needed = combo.style()->sizeFromContents(QStyle::CT_ComboBox, &option,
                                                         QSize(widest, combo.fontMetrics().height()), &combo);
    // The height stays as placed. With no texts, widest is 0 and the style's own extras are still
    // compared with the present width.
    if (needed.width() > combo.width()) {
        combo.resize(needed.width(), combo.height());
    }
}

std::vector<QWidget*> ApplyTemplate(QDialog& dialog, const DialogTemplate& dialogTemplate, const QIcon& icon)
{
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint;
    if (dialogTemplate.minimizeBox) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    // CustomizeWindowHint switches off the default decorations, so only the ones listed appear. Qt
    // hides a visible window when its flags change, so this belongs before the dialog is shown.
    dialog.setWindowFlags(flags);
    dialog.setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    const QFont font = DialogFont(dialogTemplate.pointSize);
    // Set before the controls exist so that they inherit it and are measured with it.
    dialog.setFont(font);
    const BaseUnits base = DialogBaseUnits(font);
    dialog.setFixedSize(HorizontalPixels(dialogTemplate.cx, base), VerticalPixels(dialogTemplate.cy, base));

    std::vector<QWidget*> widgets;
    widgets.reserve(dialogTemplate.controls.size());
    for (const ControlTemplate& control : dialogTemplate.controls) {
        QWidget* widget = CreateControl(dialog, control, icon);
        widget->setGeometry(ControlRect(control, base, *widget));
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            // What the template's height leaves below the closed box is the dropped-down list.
            const int listHeight = VerticalPixels(control.cy, base) - widget->height();
            // With a mapped height of 100, a closed height of 22 and base.y of 16, 78 / 16 gives 4
            // rows. A template that leaves no room below the box still gets one row.
            combo->setMaxVisibleItems(std::max(1, listHeight / base.y));
        }
        widgets.push_back(widget);
    }
    return widgets;
}

} // namespace molvex::dialogkit
