/*
 * Answers modal windows from a timer, because a test blocked in a modal call can be reached only
 * through the event loop that call runs.
 */
#include "modal_watcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <clocale>

namespace molvex::dialogkit::testing {

ModalWatcher::ModalWatcher(std::function<void(QWidget&)> other) : other_(std::move(other))
{
    poll_.setInterval(5);
    QObject::connect(&poll_, &QTimer::timeout, [this] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Recorded before the click, because the click can end the box.
            messages_.push_back({box->windowTitle(), box->text(), box->parentWidget(),
                                 static_cast<int>(box->buttons().size()), box->icon() == QMessageBox::Warning});
            box->buttons().first()->click();
        } else if (other_) {
            other_(*modal);
        }
    });
    poll_.start();
}

ModalWatcher::~ModalWatcher() = default;

// A null name only queries; the result is copied because a later setlocale call may overwrite it.
ScopedLocale::ScopedLocale(const char* name) : saved_(std::setlocale(LC_ALL, nullptr))
{
    set_ = std::setlocale(LC_ALL, name) != nullptr;
}

ScopedLocale::~ScopedLocale()
{
    std::setlocale(LC_ALL, saved_.c_str());
}

} // namespace molvex::dialogkit::testing
