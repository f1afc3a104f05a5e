#pragma once
// The run's operator side for the Qt dialog: calls reach the window's thread as queued
// calls to the dialog, which Qt delivers in the order they were posted.

#include "app/procedure/posted_operator_seam.h"

class QObject;

namespace molvex::desktop {

class GuiThreadSeam final : public PostedOperatorSeam {
public:
    // `gui` and `records` are called on the thread of `context`; all must outlive the run.
    GuiThreadSeam(QObject& context, OperatorSeam& gui, RecordSeam& records);
};

} // namespace molvex::desktop
