/*
 * Runs a modal directory chooser and writes the caller's path only after a folder was accepted.
 */
#include "app/dialogkit/folder_browser.h"

#include <QFile>
#include <QFileDialog>

namespace molvex::dialogkit {

bool BrowseForFolder(QWidget* owner, const std::string& title, std::string& path)
{
    QFileDialog dialog(owner, QString::fromStdString(title));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.first().isEmpty()) {
        return false;
    }
    // encodeName gives the bytes the file system uses for the name, so the path suits C and C++
    // file calls.
    path = QFile::encodeName(chosen.first()).toStdString();
    return true;
}

} // namespace molvex::dialogkit
