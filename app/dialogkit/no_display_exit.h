#pragma once
// Qt ends a program that finds no display with abort() and a page about platform
// plugins. While one of these lives, that becomes one line naming the cause and what
// to do, and exit status 1.

#include <QtGlobal>

#include <string>

namespace molvex::dialogkit {

class NoDisplayExit {
public:
    // Lives across the QApplication's construction, and no longer.
    explicit NoDisplayExit(const char* program);
    ~NoDisplayExit();
    NoDisplayExit(const NoDisplayExit&) = delete;
    NoDisplayExit& operator=(const NoDisplayExit&) = delete;

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    QtMessageHandler m_previous;
};

// The line printed, e.g. "k410-monitor-gui: no display: ...".
std::string NoDisplayLine(const char* program);

} // namespace molvex::dialogkit
