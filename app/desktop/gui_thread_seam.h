#pragma once
// The operator side of a run on a worker thread. Every call the procedure makes is
// carried out on the window's thread by the dialog, in the order it was made; a message
// holds the worker until the operator has acknowledged it. The port and the serial
// number are the ones captured on the window's thread when the run started.

#include <functional>
#include <memory>
#include <string>

#include "app/procedure/operator_seam.h"

class QObject;

namespace molvex::desktop {

class GuiThreadSeam final : public OperatorSeam {
public:
    // `gui` is called on the thread of `context`; both must outlive the run.
    GuiThreadSeam(QObject& context, OperatorSeam& gui, int port, std::string serial);
    ~GuiThreadSeam() override;
    GuiThreadSeam(const GuiThreadSeam&) = delete;
    GuiThreadSeam& operator=(const GuiThreadSeam&) = delete;

    void ShowMessage(const std::string& text) override;
    void ShowMessageWithCause(const std::string& text, const std::string& cause) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    int SelectedPortNumber() override { return port_; }
    std::string SerialNumberText() override { return serial_; }
    void Progress(std::string_view step) override;
    // BanksRead and FieldsWritten hand over the link, which only the run's thread may
    // touch: they keep their default and stay on this side.

    // Runs `call` on the window's thread after everything posted before it.
    void Post(std::function<void()> call);
    // The window is going away: nothing more reaches it, and a message the worker is
    // waiting on counts as acknowledged.
    void Abandon();

private:
    struct Hand;  // shared with the queued calls, which may outlive a wait

    QObject& context_;
    OperatorSeam& gui_;
    int port_;
    std::string serial_;
    std::shared_ptr<Hand> hand_;
};

} // namespace molvex::desktop
