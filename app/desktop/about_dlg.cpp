/*
 * Builds the About box from its dialog template and closes it through accept when the OK control
 * is clicked.
 */
#include "app/desktop/about_dlg.h"

#include <QPushButton>

#include "app/resources/dialog_resources.h"
#include "app/desktop/application_icon.h"
#include "app/dialogkit/template_layout.h"

namespace molvex::desktop {

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    m_controls = dialogkit::ApplyTemplate(*this, AboutDialogTemplate(), ApplicationIcon());
    for (QWidget* control : m_controls) {
        if (control->property("controlId").toInt() == kIdOk) {
            // The cast yields null for other widget types, so OK must be a push button.
            connect(qobject_cast<QPushButton*>(control), &QPushButton::clicked, this, &QDialog::accept);
        }
    }
}

} // namespace molvex::desktop
