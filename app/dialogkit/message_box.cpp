/*
 * Shows modal warnings and sounds the beep through a replaceable function pointer.
 */
#include "app/dialogkit/message_box.h"

#include <QApplication>
#include <QMessageBox>

namespace molvex::dialogkit {
namespace {

void SystemBeep()
{
    QApplication::beep();
}

BeepFunction g_beep = &SystemBeep;

} // namespace

void ShowDialogMessage(QWidget& dialog, const std::string& text)
{
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::Ok, &dialog);
    box.exec();
}

void MessageBeep()
{
    g_beep();
}

BeepFunction SetBeepFunction(BeepFunction beep)
{
    const BeepFunction previous = g_beep;
    // Null brings back the system beep, so g_beep can always be called. The returned function lets
    // a caller restore the earlier one.
    g_beep = beep != nullptr ? beep : &SystemBeep;
    return previous;
}

} // namespace molvex::dialogkit
