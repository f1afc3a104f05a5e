#pragma once
// The About box (dialog 100): icon, name and version, one more line, and OK.

#include <QDialog>
#include <vector>

namespace molvex::desktop {

class CAboutDlg : public QDialog {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    // The controls in template order.
    const std::vector<QWidget*>& TemplateControls() const { return m_controls; }

private:
    std::vector<QWidget*> m_controls;
};

} // namespace molvex::desktop
