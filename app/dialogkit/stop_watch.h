#pragma once
// A stop the system asked for (a signal handler raised the token, which is all it may
// do), carried to a Qt window's thread: `stop` runs there once, soon after the raise,
// inside whatever event loop runs then, a message box's included.

#include <QObject>
#include <QTimer>
#include <functional>

#include "util/cancel_token.h"

namespace molvex::dialogkit {

class StopWatch {
public:
    StopWatch(const CancelToken& token, QObject& context, std::function<void()> stop);
    StopWatch(const StopWatch&) = delete;
    StopWatch& operator=(const StopWatch&) = delete;

private:
    static constexpr int kLookMs = 50;
    QTimer look_;
};

} // namespace molvex::dialogkit
