#include "app/dialogkit/no_display_exit.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace molvex::dialogkit {
namespace {

struct Held {
    QtMsgType type;
    int line;
    QByteArray category;
    QByteArray file;
    QByteArray function;
    QString text;
};

// One guard at a time, on the thread making the QApplication.
const char* g_program = nullptr;
std::vector<Held>* g_held = nullptr;

void Pass(QtMessageHandler previous, QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (previous != nullptr) {
        previous(type, context, text);
    } else {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
}

} // namespace

std::string NoDisplayLine(const char* program)
{
    return std::string(program) + ": no display to open a window on (DISPLAY or WAYLAND_DISPLAY unset or unreachable): "
                                  "run it in a desktop session, or under xvfb-run on a headless bench";
}

NoDisplayExit::NoDisplayExit(const char* program)
{
    g_program = program;
    g_held = new std::vector<Held>;
    m_previous = qInstallMessageHandler(&NoDisplayExit::Handle);
}

NoDisplayExit::~NoDisplayExit()
{
    qInstallMessageHandler(m_previous);
    // What Qt said while it started, and it did start: said now, to whoever listened before.
    for (const Held& held : *g_held) {
        QMessageLogContext context(held.file.isEmpty() ? nullptr : held.file.constData(), held.line,
                                   held.function.isEmpty() ? nullptr : held.function.constData(),
                                   held.category.isEmpty() ? nullptr : held.category.constData());
        Pass(m_previous, held.type, context, held.text);
    }
    delete g_held;
    g_held = nullptr;
    g_program = nullptr;
}

void NoDisplayExit::Handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtFatalMsg) {
        // The only fatal message while the QApplication is made is the platform plugin's.
        std::fprintf(stderr, "%s\n", NoDisplayLine(g_program).c_str());
        std::fflush(stderr);
        std::_Exit(1);
    }
    // Held back: if the start fails, the one line above replaces them.
    g_held->push_back(Held{type, context.line, QByteArray(context.category), QByteArray(context.file),
                           QByteArray(context.function), text});
}

} // namespace molvex::dialogkit
