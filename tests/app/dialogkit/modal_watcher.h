#pragma once
// Answers the modal windows a test opens: records each message box and presses its
// button, and hands any other modal window to a handler.

#include <QString>
#include <QTimer>
#include <functional>
#include <vector>

class QWidget;

namespace molvex::dialogkit::testing {

struct SeenMessage {
    QString title;
    QString text;
    QWidget* parent = nullptr;
    int buttonCount = 0;
    bool warningIcon = false;
};

class ModalWatcher {
public:
    explicit ModalWatcher(std::function<void(QWidget&)> other = {});
    ~ModalWatcher();
    ModalWatcher(const ModalWatcher&) = delete;
    ModalWatcher& operator=(const ModalWatcher&) = delete;

    const std::vector<SeenMessage>& Messages() const { return messages_; }

private:
    QTimer poll_;
    std::function<void(QWidget&)> other_;
    std::vector<SeenMessage> messages_;
};

// Sets the C library's locale for the scope; Skipped() when it is not installed.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    bool Skipped() const { return !set_; }

private:
    std::string saved_;
    bool set_ = false;
};

} // namespace molvex::dialogkit::testing
