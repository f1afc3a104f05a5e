#include "app/dialogkit/stop_watch.h"

namespace molvex::dialogkit {

StopWatch::StopWatch(const CancelToken& token, QObject& context, std::function<void()> stop)
{
    QObject::connect(&look_, &QTimer::timeout, &context, [this, &token, stop = std::move(stop)] {
        if (token.Raised()) {
            look_.stop();
            stop();
        }
    });
    look_.start(kLookMs);
}

} // namespace molvex::dialogkit
