#pragma once
// The main dialog (dialog 102): serial number, live port list, "Init to K410". It owns
// the one instrument link and is the operator side of the factory procedure.

#include <QDialog>
#include <QFileSystemWatcher>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_run/dialog_run.h"
#include "app/dialogkit/port_combo.h"
#include "app/resources/dialog_resources.h"
#include "app/procedure/operator_seam.h"
#include "instrument/tec_instrument.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace molvex::desktop {

class CMolvexSettingsUpdateDlg : public QDialog, public OperatorSeam, public RecordSeam {
    Q_OBJECT

public:
    static constexpr unsigned kRefreshTimerId = 2;
    static constexpr int kRefreshDelayMs = kPortRefreshDelayMs;
    // How often an open stop question looks whether its words still hold.
    static constexpr int kQuestionWatchMs = 100;

    // `aboutItemText` labels the About item; empty leaves the dialog without one.
    explicit CMolvexSettingsUpdateDlg(const std::string& aboutItemText = LoadStringResource(kIdsAboutBox));
    ~CMolvexSettingsUpdateDlg() override;

    // "Init to K410": starts the factory procedure on a thread of its own and returns;
    // the dialog stays responsive and is its operator side. Ignored while a run is active.
    void OnBnClickedInit();
    // A run started by Init has not finished yet.
    bool RunActive() const { return m_run.Active(); }
    bool PreflightCheck();

    void FillPortList(bool refresh);
    // True when `id` was the About item (0x10, whatever its low four bits).
    bool OnSysCommand(unsigned id);
    // A device arrived or left: refill the list once changes have been quiet for the delay.
    void OnDeviceChange();
    void OnTimer(unsigned id);

    // How long the port list waits after the last device change.
    void SetRefreshDelay(int ms) { m_refreshDelayMs = ms; }
    int RefreshDelay() const { return m_refreshDelayMs; }

    // The controls in template order.
    const std::vector<QWidget*>& TemplateControls() const { return m_controls; }
    QComboBox& PortList() { return *m_portList; }
    QLineEdit& SerialNumberEdit() { return *m_serialNumber; }
    // The item that opens the About box (right-click menu, F1); null when there is none.
    QAction* AboutAction() const { return m_aboutAction; }
    // Used only by the run's thread while a run is active.
    CTecInstrument& Link() { return m_link; }
    // The current step of a run, and a note once a stop was chosen; hidden between runs.
    QLabel& StepLabel() { return *m_stepLabel; }

    // The run's inputs, read on the window's thread: the selected port number (0 when none
    // is selected) and the serial number as the operator left it, in UTF-8.
    int SelectedPortNumber();
    std::string SerialNumberText();

    // Operator side of the procedure: message boxes, busy cursor, the current step.
    void ShowMessage(const std::string& text) override;
    void ShowMessageWithCause(const std::string& text, const std::string& cause) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void Progress(std::string_view step) override;

    // What the operator sees of the record after the run's message: the stop question's
    // words, the step, the note in a box of its own.
    void SendingRecord(InitOutcome outcome) override;
    void RecordStep(std::string_view step) override;
    void ShowRecordNote(const std::string& note) override;

    // A close request during a run asks whether to stop; a stop raises the run's cancel
    // token, and the window closes once the run has ended.
    void done(int result) override;
    // The system asked the program to stop (SIGINT, SIGTERM, SIGHUP): a close whose stop
    // question is answered yes. Between runs the window closes.
    void StopForSystem();

signals:
    void RunFinished();

protected:
    // The window timer behind the port refresh; only timer 2 exists.
    virtual void SetTimer(unsigned id, int ms);
    virtual void KillTimer(unsigned id);
    // Whether a device answers to COMn.
    virtual bool PortExists(int number);
    // Asks the operator a yes/no question with a note below it; true for yes.
    virtual bool AskYesNo(const std::string& question, const std::string& note);
    // The box of a message, with its cause below it (none when empty).
    virtual void ShowMessageBox(const std::string& text, const std::string& cause);

    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnInitDialog(const std::string& aboutItemText);
    void OnRunFinished();
    // Disables the inputs and shows the step label for a run, and undoes both after it.
    void ShowRunning(bool running);
    // A close request during a run.
    void AskToStop();
    // What a stop chosen (or not) during a run comes to for the window.
    void FollowStopChoice(DialogRun::StopChoice choice);
    // Closes the stop question once the run has moved on from what it says.
    void CloseStaleQuestion();

    CTecInstrument m_link;
    QIcon m_hIcon;
    std::vector<QWidget*> m_controls;
    QComboBox* m_portList = nullptr;
    QLineEdit* m_serialNumber = nullptr;
    QPushButton* m_initButton = nullptr;
    QWidget* m_instructions = nullptr;
    QLabel* m_stepLabel = nullptr;
    QMenu* m_systemMenu = nullptr;
    QAction* m_aboutAction = nullptr;
    QTimer m_refreshTimer;
    // The open stop question, and the look at whether it still holds.
    QPointer<QMessageBox> m_stopQuestion;
    QTimer m_questionWatch;
    QFileSystemWatcher m_deviceWatcher;
    int m_refreshDelayMs = kRefreshDelayMs;

    // The run: its thread, cancel token, stop question and busy cursors.
    DialogRun m_run{m_link};
};

} // namespace molvex::desktop
