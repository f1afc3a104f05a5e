#include "app/desktop/gui_thread_seam.h"

#include <QObject>

namespace molvex::desktop {

GuiThreadSeam::GuiThreadSeam(QObject& context, OperatorSeam& gui, RecordSeam& records)
    : PostedOperatorSeam(
          [&context](std::function<void()> call) {
              // Queued calls to one receiver are delivered in the order they were posted.
              QMetaObject::invokeMethod(&context, std::move(call), Qt::QueuedConnection);
          },
          gui, records)
{
}

} // namespace molvex::desktop
