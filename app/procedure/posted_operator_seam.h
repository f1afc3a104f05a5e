#pragma once
// The operator side of a run on a worker thread. Every call the procedure and the
// record's sinks make is posted to the window's thread and carried out there by the window's own seam, in the
// order it was made; a message holds the worker until the operator has acknowledged it.
// How a call reaches the window's thread is the front end's: a queued call
// for Qt, a posted window message on Windows.

#include <functional>
#include <memory>
#include <string>

#include "app/procedure/operator_seam.h"
#include "app/procedure/record_sink.h"

namespace molvex {

class PostedOperatorSeam : public OperatorSeam, public RecordSeam {
public:
    // Runs a call on the window's thread, after every call handed over before it.
    using Poster = std::function<void(std::function<void()>)>;

    // `gui` and `guiRecords` are called on the window's thread; they must outlive the run.
    PostedOperatorSeam(Poster poster, OperatorSeam& gui, RecordSeam& guiRecords);
    ~PostedOperatorSeam() override;
    PostedOperatorSeam(const PostedOperatorSeam&) = delete;
    PostedOperatorSeam& operator=(const PostedOperatorSeam&) = delete;

    void ShowMessage(const std::string& text) override;
    void ShowMessageWithCause(const std::string& text, const std::string& cause) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void Progress(std::string_view step) override;
    void SendingRecord(InitOutcome outcome) override;
    void RecordStep(std::string_view step) override;
    void ShowRecordNote(const std::string& note) override;
    // BanksRead and FieldsWritten hand over the link, which only the run's thread may
    // touch: they keep their default and stay on this side.

    // Runs `call` on the window's thread after everything posted before it.
    void Post(std::function<void()> call);
    // The window is going away: nothing more reaches it, and a message the worker is
    // waiting on counts as acknowledged.
    void Abandon();

private:
    struct Hand;
    // Posts `show` and waits until it has returned (the operator acknowledged it).
    void ShowAndWait(std::function<void()> show); // shared with the posted calls, which may outlive a wait

    Poster poster_;
    OperatorSeam& gui_;
    RecordSeam& guiRecords_;
    std::shared_ptr<Hand> hand_;
};

} // namespace molvex
