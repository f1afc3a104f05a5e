#pragma once
// Test doubles around the main dialog: a recording operator side, a window timer on a
// virtual clock, a count of port-list fills, and a closer for modal windows.

#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "app/desktop/molvex_settings_update_dlg.h"

namespace molvex::desktop::testing {

class TestDialog : public CMolvexSettingsUpdateDlg {
public:
    struct Options {
        bool virtualTimer = true;   // false: the real QTimer
        bool recordMessages = true; // false: real message boxes
        // The answer to the question a close during a run asks; nullopt: a real box.
        std::optional<bool> stopAnswer;
        std::string aboutItemText = LoadStringResource(kIdsAboutBox);
    };

    TestDialog() : TestDialog(Options{}) {}
    explicit TestDialog(Options options);

    // Moves the virtual clock on, firing timer 2 whenever it is due.
    void Advance(int ms);

    // Operator messages in the order shown, and whether the busy cursor was on at each.
    std::vector<std::string> messages;
    // The reasons shown below messages (empty for a message without one), in step with `messages`.
    std::vector<std::string> causes;
    std::vector<bool> cursorAtMessage;
    // The port selected in the list when each message came.
    std::vector<int> portAtMessage;
    // Whether a stop question was still open when each message came.
    std::vector<bool> questionAtMessage;
    // Yes/no questions asked, each with its note, in order.
    std::vector<std::pair<std::string, std::string>> questions;
    void SetStopAnswer(std::optional<bool> answer) { options_.stopAnswer = answer; }
    // Refreshes since construction (the first fill happens before the doubles are in place).
    int fills = 0;
    // Port numbers probed by the latest fill, in probing order.
    std::vector<int> lastProbes;
    bool TimerArmed() const { return timerArmed_; }

protected:
    void SetTimer(unsigned id, int ms) override;
    void KillTimer(unsigned id) override;
    bool PortExists(int number) override;
    bool AskYesNo(const std::string& question, const std::string& note) override;
    void ShowMessageBox(const std::string& text, const std::string& cause) override;

private:
    Options options_;
    long long now_ = 0;
    bool timerArmed_ = false;
    int timerInterval_ = 0;
    long long timerDue_ = 0;
};

// The data of every entry, "<Select Port>" first, and of the selected entry.
std::vector<int> ListedPorts(QComboBox& list);
int SelectedPort(QComboBox& list);
// Selects the entry of port `number`, as the operator would.
void ChoosePort(QComboBox& list, int number);

// Makes COMn in the ports directory, a link to a character device.
void AddPort(const std::string& directory, int number);
void RemovePort(const std::string& directory, int number);

// Runs the event loop until `condition` holds or `timeoutMs` have passed.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 5000);

// Closes every modal window that opens, after `inspect` has looked at it, and any
// pop-up menu.
class ModalCloser {
public:
    explicit ModalCloser(std::function<void(QWidget&)> inspect = {});
    ~ModalCloser();
    ModalCloser(const ModalCloser&) = delete;
    ModalCloser& operator=(const ModalCloser&) = delete;

    int Closed() const { return closed_; }
    int PopupsClosed() const { return popups_; }
    const QString& Title() const { return title_; }
    const QString& ClassName() const { return className_; }

private:
    QTimer poll_;
    std::function<void(QWidget&)> inspect_;
    int closed_ = 0;
    int popups_ = 0;
    QString title_;
    QString className_;
};

} // namespace molvex::desktop::testing
