#include "app/desktop/molvex_settings_update_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "app/desktop/about_dlg.h"
#include "app/desktop/gui_thread_seam.h"
#include "app/dialogkit/port_combo.h"
#include "app/resources/port_list.h"
#include "app/desktop/application_icon.h"
#include "app/dialogkit/template_layout.h"
#include "app/procedure/factory_procedure.h"
#include "serial/port_namespace.h"

namespace molvex::desktop {
namespace {

// The search ends at the first control with this id, so the result is null both when no control
// has it and when that control is not a Widget. An id shared by several controls reaches only the
// first of them.
template <typename Widget>
Widget* FindControl(const std::vector<QWidget*>& controls, int id)
{
    for (QWidget* control : controls) {
        if (control->property("controlId").toInt() == id) {
            return qobject_cast<Widget*>(control);
        }
    }
    return nullptr;
}

} // namespace

CMolvexSettingsUpdateDlg::CMolvexSettingsUpdateDlg(const std::string& aboutItemText)
    : QDialog(nullptr), m_hIcon(ApplicationIcon())
{
    m_controls = dialogkit::ApplyTemplate(*this, MainDialogTemplate(), m_hIcon);
    m_serialNumber = FindControl<QLineEdit>(m_controls, kIdcSerialNumber);
    m_initButton = FindControl<QPushButton>(m_controls, kIdcInit);

    // During a run the step takes the place of the instructions.
    m_instructions = m_controls.at(kMainInstructionsControl);
    m_stepLabel = new QLabel(this);
    m_stepLabel->setTextFormat(Qt::PlainText);
    m_stepLabel->setWordWrap(true);
    m_stepLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_stepLabel->setGeometry(m_instructions->geometry());
    m_stepLabel->hide();

    // No button is the default: Enter is OK unless it lands on a button (keyPressEvent).
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setDefault(false);
        button->setAutoDefault(false);
    }
    connect(FindControl<QPushButton>(m_controls, kIdCancel), &QPushButton::clicked, this, &QDialog::reject);
    connect(m_initButton, &QPushButton::clicked, this, [this] { OnBnClickedInit(); });

    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { OnTimer(kRefreshTimerId); });
    // The run's first write changes the stop question's words with no call of the run's.
    m_questionWatch.setInterval(kQuestionWatchMs);
    connect(&m_questionWatch, &QTimer::timeout, this, [this] { CloseStaleQuestion(); });
    // Each fill watches the places the ports depend on then.
    connect(&m_deviceWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { OnDeviceChange(); });
    connect(&m_deviceWatcher, &QFileSystemWatcher::fileChanged, this, [this] { OnDeviceChange(); });

    OnInitDialog(aboutItemText);
}

CMolvexSettingsUpdateDlg::~CMolvexSettingsUpdateDlg()
{
    // A run here means the program is torn down under it: let it end unseen.
    m_run.Abandon();
    for (; m_run.CursorDepth() > 0; m_run.EndWaitCursor()) {
        QApplication::restoreOverrideCursor();
    }
}

void CMolvexSettingsUpdateDlg::OnInitDialog(const std::string& aboutItemText)
{
    m_portList = FindControl<QComboBox>(m_controls, kIdcPortList);
    dialogkit::GrowToFit(*m_portList,
                         {QString::fromUtf8(kSelectPortText), QString::fromStdString(PortName(kLastPortNumber))});
    connect(m_portList, &QComboBox::currentIndexChanged, this, [this] { ShowSelectedPortDevice(*m_portList); });

    // Window managers keep their window menu to themselves; the About item lives in the
    // dialog's own right-click menu and on F1.
    m_systemMenu = new QMenu(this);
    // The menu exists even without an item, since contextMenuEvent asks it whether it is empty.
    // m_aboutAction then stays null, which also turns off F1.
    if (!aboutItemText.empty()) {
        m_aboutAction = m_systemMenu->addAction(QString::fromStdString(aboutItemText));
        connect(m_aboutAction, &QAction::triggered, this, [this] { OnSysCommand(kIdmAboutBox); });
    }

    setWindowIcon(m_hIcon);
    FillPortList(false);
    m_portList->setFocus();
}

void CMolvexSettingsUpdateDlg::OnBnClickedInit()
{
    if (RunActive()) {
        return;
    }
    // The inputs are read here, on the window's thread, before the run starts.
    const int port = SelectedPortNumber();
    std::string serial = SerialNumberText();
    ShowRunning(true);
    m_run.Start(std::make_unique<GuiThreadSeam>(*this, *this, *this), port, std::move(serial),
                [this] { OnRunFinished(); });
}

void CMolvexSettingsUpdateDlg::OnRunFinished()
{
    m_run.Finish();
    CloseStaleQuestion();
    ShowRunning(false);
    // The list as it is now, no longer holding the run's port; a port that arrived
    // during the run takes the selection as it would have then.
    FillPortList(false);
    if (const int arrived = m_run.TakeArrivedPort(); arrived > 0) {
        if (const int index = m_portList->findData(arrived); index >= 0) {
            m_portList->setCurrentIndex(index);
        }
    }
    emit RunFinished();
    if (m_run.TakeCloseAfterRun()) {
        QDialog::done(QDialog::Rejected);
    }
}

void CMolvexSettingsUpdateDlg::ShowRunning(bool running)
{
    for (QWidget* input : {static_cast<QWidget*>(m_initButton), static_cast<QWidget*>(m_serialNumber),
                           static_cast<QWidget*>(m_portList)}) {
        input->setEnabled(!running);
    }
    m_stepLabel->clear();
    m_stepLabel->setVisible(running);
    m_instructions->setVisible(!running);
    if (!running) {
        // Back where the operator left off.
        m_portList->setFocus();
    }
}

void CMolvexSettingsUpdateDlg::AskToStop()
{
    FollowStopChoice(m_run.AskToStop(
        [this](const std::string& question, const std::string& note) { return AskYesNo(question, note); }));
}

void CMolvexSettingsUpdateDlg::StopForSystem()
{
    FollowStopChoice(m_run.StopForSystem());
    CloseStaleQuestion(); // answered by the system
}

void CMolvexSettingsUpdateDlg::FollowStopChoice(DialogRun::StopChoice choice)
{
    switch (choice) {
    case DialogRun::StopChoice::Keep:
        break;
    case DialogRun::StopChoice::Stopping:
        Progress(m_run.Step()); // with the stopping note
        break;
    case DialogRun::StopChoice::CloseNow:
        QDialog::done(QDialog::Rejected);
        break;
    }
}

bool CMolvexSettingsUpdateDlg::AskYesNo(const std::string& question, const std::string& note)
{
    QMessageBox box(QMessageBox::Question, QCoreApplication::applicationName(), QString::fromStdString(question),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setInformativeText(QString::fromStdString(note));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    m_stopQuestion = &box;
    m_questionWatch.start();
    const bool yes = box.exec() == QMessageBox::Yes;
    m_questionWatch.stop();
    m_stopQuestion = nullptr;
    return yes;
}

void CMolvexSettingsUpdateDlg::CloseStaleQuestion()
{
    if (m_stopQuestion != nullptr && m_stopQuestion->isVisible() && m_run.QuestionStale()) {
        m_stopQuestion->done(QMessageBox::No);
    }
}

bool CMolvexSettingsUpdateDlg::PreflightCheck()
{
    // Here the dialog itself is the operator side and the check runs on the calling thread, unlike
    // a run from Init, which goes through a seam.
    return FactoryProcedure(m_link, *this).PreflightCheck(SelectedPortNumber());
}

void CMolvexSettingsUpdateDlg::FillPortList(bool refresh)
{
    WatchPortPlaces(m_deviceWatcher);
    // During a run its port stays selected; a newcomer waits for the run's end.
    m_run.PortArrived(FillPortCombo(
        *m_portList, refresh, [this](int number) { return PortExists(number); }, m_run.HeldPort()));
}

bool CMolvexSettingsUpdateDlg::OnSysCommand(unsigned id)
{
    // Masking drops the low four bits: 0x13 becomes 0x10 and matches, while 0x20 does not.
    if ((id & 0xFFF0U) != kIdmAboutBox) {
        return false;
    }
    CAboutDlg about(this);
    about.exec();
    return true;
}

void CMolvexSettingsUpdateDlg::OnDeviceChange()
{
    // Each change starts the wait again. With a delay of 500 ms, changes at 0 and 300 ms give one
    // refill at 800 ms.
    KillTimer(kRefreshTimerId);
    SetTimer(kRefreshTimerId, m_refreshDelayMs);
}

void CMolvexSettingsUpdateDlg::OnTimer(unsigned id)
{
    if (id != kRefreshTimerId) {
        return;
    }
    KillTimer(id); // once per burst of changes
    FillPortList(true);
}

void CMolvexSettingsUpdateDlg::SetTimer(unsigned id, int ms)
{
    if (id == kRefreshTimerId) {
        // The QTimer repeats until it is stopped, which is why OnTimer kills it before refilling.
        m_refreshTimer.start(ms);
    }
}

void CMolvexSettingsUpdateDlg::KillTimer(unsigned id)
{
    if (id == kRefreshTimerId) {
        m_refreshTimer.stop();
    }
}

bool CMolvexSettingsUpdateDlg::PortExists(int number)
{
    return !ResolvePort(number).empty();
}

void CMolvexSettingsUpdateDlg::ShowMessage(const std::string& text)
{
    ShowMessageWithCause(text, {});
}

void CMolvexSettingsUpdateDlg::ShowMessageWithCause(const std::string& text, const std::string& cause)
{
    // Never on top of a stop question that the run's outcome has made stale.
    m_run.RunMessageShowing();
    CloseStaleQuestion();
    ShowMessageBox(text, cause);
}

void CMolvexSettingsUpdateDlg::ShowMessageBox(const std::string& text, const std::string& cause)
{
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::Ok, this);
    // Below the message, in the box's smaller informative text.
    if (!cause.empty()) {
        box.setInformativeText(QString::fromLocal8Bit(cause.c_str()));
    }
    box.exec();
}

void CMolvexSettingsUpdateDlg::BeginWaitCursor()
{
    m_run.BeginWaitCursor();
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CMolvexSettingsUpdateDlg::EndWaitCursor()
{
    m_run.EndWaitCursor();
    QApplication::restoreOverrideCursor();
}

int CMolvexSettingsUpdateDlg::SelectedPortNumber()
{
    const int selected = m_portList->currentIndex();
    // The index is -1 when nothing is selected, which gives port 0.
    return selected >= 0 ? m_portList->itemData(selected).toInt() : 0;
}

std::string CMolvexSettingsUpdateDlg::SerialNumberText()
{
    return m_serialNumber->text().toStdString();
}

void CMolvexSettingsUpdateDlg::SendingRecord(InitOutcome outcome)
{
    m_run.SendingRecord(outcome);
    CloseStaleQuestion();
}

void CMolvexSettingsUpdateDlg::RecordStep(std::string_view step)
{
    Progress(step);
}

void CMolvexSettingsUpdateDlg::ShowRecordNote(const std::string& note)
{
    if (!m_run.ShowsRecordNote()) {
        return; // the operator stopped the send, and was told the record stays
    }
    ShowMessageWithCause(kMsgStationDatabaseNote, note);
}

void CMolvexSettingsUpdateDlg::Progress(std::string_view step)
{
    m_stepLabel->setText(QString::fromStdString(m_run.StepText(step, "\n")));
}

void CMolvexSettingsUpdateDlg::done(int result)
{
    // OK, Cancel, Close, Enter and Escape all end the dialog here.
    if (RunActive()) {
        AskToStop();
        return;
    }
    QDialog::done(result);
}

void CMolvexSettingsUpdateDlg::closeEvent(QCloseEvent* event)
{
    if (RunActive()) {
        // The event is refused before the question, so the window stays up whatever the answer.
        // After a yes, it is closed by OnRunFinished, or by AskToStop if the run has already
        // ended.
        event->ignore();
        AskToStop();
        return;
    }
    QDialog::closeEvent(event);
}

void CMolvexSettingsUpdateDlg::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const auto modifiers = event->modifiers();
    // The keypad's Enter arrives with the keypad modifier, so that one is let through. Enter with
    // Ctrl, Shift or Alt falls to QDialog.
    const bool enter = (key == Qt::Key_Return || key == Qt::Key_Enter) &&
                       (modifiers == Qt::NoModifier || (modifiers == Qt::KeypadModifier && key == Qt::Key_Enter));
    if (enter) {
        // No default button: Enter pushes the focused button, and anywhere else it is OK.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
            // A disabled button ignores click(), so Enter cannot start a second run through Init.
            button->click();
        } else {
            accept();
        }
        return;
    }
    if (key == Qt::Key_F1 && modifiers == Qt::NoModifier && m_aboutAction != nullptr) {
        OnSysCommand(kIdmAboutBox);
        return;
    }
    QDialog::keyPressEvent(event);
}

void CMolvexSettingsUpdateDlg::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_systemMenu->isEmpty()) {
        event->ignore();
        return;
    }
    m_systemMenu->exec(event->globalPos());
}

} // namespace molvex::desktop
