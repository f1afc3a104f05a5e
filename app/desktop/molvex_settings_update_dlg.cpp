#include "app/desktop/molvex_settings_update_dlg.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include "app/desktop/about_dlg.h"
#include "app/desktop/port_list.h"
#include "app/desktop/application_icon.h"
#include "app/dialogkit/template_layout.h"
#include "app/procedure/factory_procedure.h"
#include "serial/port_namespace.h"

namespace molvex::desktop {
namespace {

class ComboPortList final : public PortListControl {
public:
    explicit ComboPortList(QComboBox& combo) : combo_(combo) {}

    void Clear() override { combo_.clear(); }
    int Add(const std::string& text, std::int32_t data) override
    {
        combo_.addItem(QString::fromStdString(text), data);
        return combo_.count() - 1;
    }
    std::int32_t GetData(int index) const override { return combo_.itemData(index).toInt(); }
    int Count() const override { return combo_.count(); }
    int GetSel() const override { return combo_.currentIndex(); }
    void SetSel(int index) override { combo_.setCurrentIndex(index); }

private:
    QComboBox& combo_;
};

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
    m_controls = ApplyTemplate(*this, MainDialogTemplate(), m_hIcon);
    m_serialNumber = FindControl<QLineEdit>(m_controls, kIdcSerialNumber);

    // No button is the default: Enter is OK unless it lands on a button (keyPressEvent).
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setDefault(false);
        button->setAutoDefault(false);
    }
    connect(FindControl<QPushButton>(m_controls, kIdCancel), &QPushButton::clicked, this, &QDialog::reject);
    connect(FindControl<QPushButton>(m_controls, kIdcInit), &QPushButton::clicked, this,
            [this] { OnBnClickedInit(); });

    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { OnTimer(kRefreshTimerId); });
    // Ports come and go as entries in the directories the port namespace reads.
    for (const std::string& directory : PortWatchDirectories()) {
        m_deviceWatcher.addPath(QString::fromStdString(directory));
    }
    connect(&m_deviceWatcher, &QFileSystemWatcher::directoryChanged, this, [this] { OnDeviceChange(); });

    OnInitDialog(aboutItemText);
}

CMolvexSettingsUpdateDlg::~CMolvexSettingsUpdateDlg() = default;

void CMolvexSettingsUpdateDlg::OnInitDialog(const std::string& aboutItemText)
{
    m_portList = FindControl<QComboBox>(m_controls, kIdcPortList);

    // Window managers keep their window menu to themselves; the About item lives in the
    // dialog's own right-click menu and on F1.
    m_systemMenu = new QMenu(this);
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
    FactoryProcedure(m_link, *this).Run();
}

bool CMolvexSettingsUpdateDlg::PreflightCheck()
{
    return FactoryProcedure(m_link, *this).PreflightCheck();
}

void CMolvexSettingsUpdateDlg::FillPortList(bool refresh)
{
    ComboPortList list(*m_portList);
    desktop::FillPortList(list, refresh, [this](int number) { return PortExists(number); });
}

bool CMolvexSettingsUpdateDlg::OnSysCommand(unsigned id)
{
    if ((id & 0xFFF0U) != kIdmAboutBox) {
        return false;
    }
    CAboutDlg about(this);
    about.exec();
    return true;
}

void CMolvexSettingsUpdateDlg::OnDeviceChange()
{
    KillTimer(kRefreshTimerId);
    SetTimer(kRefreshTimerId, m_refreshDelayMs);
}

void CMolvexSettingsUpdateDlg::OnTimer(unsigned id)
{
    if (id != kRefreshTimerId) {
        return;
    }
    KillTimer(id);  // once per burst of changes
    FillPortList(true);
}

void CMolvexSettingsUpdateDlg::SetTimer(unsigned id, int ms)
{
    if (id == kRefreshTimerId) {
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
    QMessageBox box(QMessageBox::Warning, QCoreApplication::applicationName(), QString::fromStdString(text),
                    QMessageBox::Ok, this);
    if (!m_noteBelowMessage.empty()) {
        box.setInformativeText(QString::fromStdString(m_noteBelowMessage));
        m_noteBelowMessage.clear();
    }
    box.exec();
}

void CMolvexSettingsUpdateDlg::BeginWaitCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void CMolvexSettingsUpdateDlg::EndWaitCursor()
{
    QApplication::restoreOverrideCursor();
}

int CMolvexSettingsUpdateDlg::SelectedPortNumber()
{
    const int selected = m_portList->currentIndex();
    return selected >= 0 ? m_portList->itemData(selected).toInt() : 0;
}

std::string CMolvexSettingsUpdateDlg::SerialNumberText()
{
    return m_serialNumber->text().toStdString();
}

void CMolvexSettingsUpdateDlg::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const auto modifiers = event->modifiers();
    const bool enter = (key == Qt::Key_Return || key == Qt::Key_Enter) &&
                       (modifiers == Qt::NoModifier || (modifiers == Qt::KeypadModifier && key == Qt::Key_Enter));
    if (enter) {
        // No default button: Enter pushes the focused button, and anywhere else it is OK.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget())) {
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
