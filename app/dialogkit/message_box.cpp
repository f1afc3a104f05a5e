#include "app/dialogkit/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace molvex::dialogkit {

void SystemBeep()
{
    QApplication::beep();
}

void ShowDialogMessage(QWidget& dialog, const std::string& text)
{
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::Ok, &dialog);
    box.exec();
}

} // namespace molvex::dialogkit
