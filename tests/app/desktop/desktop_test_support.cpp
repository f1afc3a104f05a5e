#include "desktop_test_support.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMessageBox>
#include <QTest>
#include <filesystem>
#include <utility>
#include <gtest/gtest.h>

namespace molvex::desktop::testing {

TestDialog::TestDialog(Options options) : CMolvexSettingsUpdateDlg(options.aboutItemText), options_(std::move(options))
{
}

void TestDialog::Advance(int ms)
{
    const long long end = now_ + ms;
    while (timerArmed_ && timerDue_ <= end) {
        now_ = timerDue_;
        timerDue_ += timerInterval_; // a window timer repeats until killed
        OnTimer(kRefreshTimerId);
    }
    now_ = end;
}

void TestDialog::ShowMessageBox(const std::string& text, const std::string& cause)
{
    auto* modal = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    questionAtMessage.push_back(modal != nullptr && modal->isVisible() && modal->icon() == QMessageBox::Question);
    if (!options_.recordMessages) {
        CMolvexSettingsUpdateDlg::ShowMessageBox(text, cause);
        return;
    }
    messages.push_back(text);
    causes.push_back(cause);
    cursorAtMessage.push_back(QApplication::overrideCursor() != nullptr);
    portAtMessage.push_back(SelectedPort(PortList()));
}

void TestDialog::SetTimer(unsigned id, int ms)
{
    if (!options_.virtualTimer) {
        CMolvexSettingsUpdateDlg::SetTimer(id, ms);
        return;
    }
    ASSERT_EQ(id, kRefreshTimerId);
    timerArmed_ = true;
    timerInterval_ = ms;
    timerDue_ = now_ + ms;
}

void TestDialog::KillTimer(unsigned id)
{
    if (!options_.virtualTimer) {
        CMolvexSettingsUpdateDlg::KillTimer(id);
        return;
    }
    ASSERT_EQ(id, kRefreshTimerId);
    timerArmed_ = false;
}

bool TestDialog::AskYesNo(const std::string& question, const std::string& note)
{
    questions.emplace_back(question, note);
    if (!options_.stopAnswer) {
        return CMolvexSettingsUpdateDlg::AskYesNo(question, note);
    }
    return *options_.stopAnswer;
}

bool TestDialog::PortExists(int number)
{
    // A probe of port 1 is taken as the start of a new fill, so the count holds only while a fill
    // probes port 1 first and once.
    if (number == 1) {
        ++fills;
        lastProbes.clear();
    }
    lastProbes.push_back(number);
    return CMolvexSettingsUpdateDlg::PortExists(number);
}

std::vector<int> ListedPorts(QComboBox& list)
{
    std::vector<int> ports;
    for (int i = 0; i < list.count(); ++i) {
        ports.push_back(list.itemData(i).toInt());
    }
    return ports;
}

int SelectedPort(QComboBox& list)
{
    return list.currentIndex() < 0 ? -1 : list.currentData().toInt();
}

void ChoosePort(QComboBox& list, int number)
{
    const int index = list.findData(number);
    // A fatal assertion leaves only this function; the calling test goes on with the old
    // selection.
    ASSERT_GE(index, 0) << "COM" << number << " is not listed";
    list.setCurrentIndex(index);
}

void AddPort(const std::string& directory, int number)
{
    std::filesystem::create_symlink("/dev/null", directory + "/COM" + std::to_string(number));
}

void RemovePort(const std::string& directory, int number)
{
    std::filesystem::remove(directory + "/COM" + std::to_string(number));
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QTest::qWait(5);
    }
    return true;
}

ModalCloser::ModalCloser(std::function<void(QWidget&)> inspect) : inspect_(std::move(inspect))
{
    poll_.setInterval(5);
    // A modal dialog blocks its caller in a nested event loop, and this timer keeps firing inside
    // that loop. Pop-ups are dealt with first, and each tick closes one window at most.
    QObject::connect(&poll_, &QTimer::timeout, [this] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            ++popups_;
            popup->close();
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            return;
        }
        ++closed_;
        title_ = dialog->windowTitle();
        className_ = QString::fromLatin1(dialog->metaObject()->className());
        if (inspect_) {
            // The inspector must run before reject(), while the dialog is still open and its
            // contents can be read.
            inspect_(*dialog);
        }
        dialog->reject();
    });
    poll_.start();
}

ModalCloser::~ModalCloser() = default;

} // namespace molvex::desktop::testing
