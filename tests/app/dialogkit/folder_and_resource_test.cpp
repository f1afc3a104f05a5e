/*
 * Drives BrowseForFolder and ResourceToFile against a live Qt dialog and a temporary directory. In
 * the folder tests the ModalWatcher has to exist before BrowseForFolder is called: the call
 * returns only when its dialog closes, and the watcher's handler is what closes it. The resource
 * tests compare files on disk and look for the offending name in the error text.
 */
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QWidget>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "app/dialogkit/folder_browser.h"
#include "app/dialogkit/resource_file.h"
#include "modal_watcher.h"

namespace molvex::dialogkit {
namespace {

using testing::ModalWatcher;

std::string Bytes(const std::string& path)
{
    // A missing file and an empty one both come back as an empty string, so equality alone would
    // not prove that anything was written.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(BrowseForFolder, TheChosenFolderComesBack)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QWidget owner;
    QString title;
    QWidget* parent = nullptr;
    ModalWatcher watcher([&](QWidget& modal) {
        auto* dialog = qobject_cast<QFileDialog*>(&modal);
        ASSERT_NE(dialog, nullptr);
        title = dialog->windowTitle();
        parent = dialog->parentWidget();
        dialog->setDirectory(folder.path());
        dialog->selectFile(folder.path());
        // QFileDialog::accept is protected, so it is invoked by name; queued, it runs after this
        // handler has returned.
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    std::string path = "unchanged";
    EXPECT_TRUE(BrowseForFolder(&owner, "Export to", path));
    // Canonical paths resolve links in the temporary directory's path.
    EXPECT_EQ(QDir(QString::fromStdString(path)).canonicalPath(), QDir(folder.path()).canonicalPath());
    EXPECT_EQ(title, "Export to");
    EXPECT_EQ(parent, &owner);
}

TEST(BrowseForFolder, CancelLeavesThePathAlone)
{
    ModalWatcher watcher([](QWidget& modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(&modal)) {
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        }
    });
    std::string path = "unchanged";
    EXPECT_FALSE(BrowseForFolder(nullptr, "Export to", path));
    EXPECT_EQ(path, "unchanged");
}

TEST(ResourceToFile, WritesTheResourceByteForByteOverAnOldFile)
{
    QTemporaryDir folder;
    const std::string path = (folder.path() + "/out.bin").toStdString();
    // The old file is longer than the 768-byte resource, so a write that did not truncate would
    // leave 4232 old bytes and fail the size check.
    std::ofstream(path, std::ios::binary) << std::string(5000, 'x');
    std::string error;
    ASSERT_TRUE(ResourceToFile("ALL_BYTES", "BINARY", path, &error)) << error;
    const std::string written = Bytes(path);
    EXPECT_EQ(written, Bytes(MOLVEX_ALL_BYTES_FILE));
    EXPECT_EQ(written.size(), 768U);
}

TEST(ResourceToFile, FailsForAMissingOrEmptyResourceOrAnUnwritablePath)
{
    QTemporaryDir folder;
    const std::string path = (folder.path() + "/out.bin").toStdString();
    std::string error;
    EXPECT_FALSE(ResourceToFile("NO_SUCH", "BINARY", path, &error));
    EXPECT_NE(error.find(":/BINARY/NO_SUCH"), std::string::npos) << error;
    EXPECT_FALSE(ResourceToFile("EMPTY", "BINARY", path, &error));
    // Neither refusal may leave a file behind.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
    EXPECT_FALSE(ResourceToFile("ALL_BYTES", "BINARY", folder.path().toStdString() + "/missing/out.bin", &error));
    EXPECT_NE(error.find("missing/out.bin"), std::string::npos) << error;
}

} // namespace
} // namespace molvex::dialogkit
