#pragma once
// The main dialog (dialog 102): serial number, live port list, "Init to K410". It owns
// the one instrument link and is the operator side of the factory procedure.

#include <QDialog>
#include <QFileSystemWatcher>
#include <QIcon>
#include <QTimer>
#include <string>
#include <vector>

#include "app/desktop/dialog_resources.h"
#include "app/procedure/operator_seam.h"
#include "instrument/tec_instrument.h"

class QAction;
class QComboBox;
class QLineEdit;
class QMenu;

namespace molvex::desktop {

class CMolvexSettingsUpdateDlg : public QDialog, public OperatorSeam {
    Q_OBJECT

public:
    static constexpr unsigned kRefreshTimerId = 2;
    static constexpr int kRefreshDelayMs = 500;

    // `aboutItemText` labels the About item; empty leaves the dialog without one.
    explicit CMolvexSettingsUpdateDlg(const std::string& aboutItemText = LoadStringResource(kIdsAboutBox));
    ~CMolvexSettingsUpdateDlg() override;

    // "Init to K410": the factory procedure, with this dialog as its operator side.
    void OnBnClickedInit();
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
    CTecInstrument& Link() { return m_link; }

    // Operator side of the procedure: message boxes, busy cursor, the dialog's inputs.
    void ShowMessage(const std::string& text) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    int SelectedPortNumber() override;
    std::string SerialNumberText() override;
    // Shown below the next message box's text.
    void NoteBelowMessage(const std::string& note) override { m_noteBelowMessage = note; }

protected:
    // The window timer behind the port refresh; only timer 2 exists.
    virtual void SetTimer(unsigned id, int ms);
    virtual void KillTimer(unsigned id);
    // Whether a device answers to COMn.
    virtual bool PortExists(int number);

    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnInitDialog(const std::string& aboutItemText);

    CTecInstrument m_link;
    QIcon m_hIcon;
    std::vector<QWidget*> m_controls;
    QComboBox* m_portList = nullptr;
    QLineEdit* m_serialNumber = nullptr;
    QMenu* m_systemMenu = nullptr;
    QAction* m_aboutAction = nullptr;
    QTimer m_refreshTimer;
    QFileSystemWatcher m_deviceWatcher;
    int m_refreshDelayMs = kRefreshDelayMs;
    std::string m_noteBelowMessage;
};

} // namespace molvex::desktop
