#pragma once
// A dialog's run, free of any window system: its thread and cancel token, the stop
// question and its note, the stopping note under the step, and the busy cursors it has
// begun. The dialogs keep only their toolkit's calls: posting to their thread, showing
// boxes, the cursor, closing the window.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "app/procedure/init_outcome.h"
#include "app/procedure/posted_operator_seam.h"
#include "instrument/tec_instrument.h"
#include "util/cancel_token.h"

namespace molvex {

class DialogRun {
public:
    // `link` is the dialog's one link; it must outlive this.
    explicit DialogRun(CTecInstrument& link) : link_(link) {}
    ~DialogRun();
    DialogRun(const DialogRun&) = delete;
    DialogRun& operator=(const DialogRun&) = delete;

    // A run has started and its end has not been taken by Finish().
    bool Active() const { return thread_.joinable(); }
    // The port the run is on, held selected in the port list until the run has ended; 0
    // without a run.
    int HeldPort() const { return Active() ? port_ : 0; }
    // A port that arrived during the run (a refresh's newcomer, 0: none): once the run has
    // ended it takes the selection, as it would have at that refresh.
    void PortArrived(int port);
    // After Finish(): the port that arrived during the run, once; 0 when none did.
    int TakeArrivedPort();

    // Starts the factory run of `serial` on COM`port` on a thread of its own; station.ini
    // is read for every run, so that a station's change needs no restart. `seam` carries
    // the run's calls to the window's thread, and `finished` after them once the run has
    // ended; `finished` calls Finish().
    void Start(std::unique_ptr<PostedOperatorSeam> seam, int port, std::string serial, std::function<void()> finished);
    // On the window's thread, once the run has ended: takes its thread and seam.
    void Finish();
    // The window is going away under a run: nothing more reaches it, and the run ends unseen.
    void Abandon();
    // True once, after Finish(), when the operator chose to stop and no question is open:
    // the window closes now.
    bool TakeCloseAfterRun();

    // What a close request during a run comes to.
    enum class StopChoice {
        Keep,     // asked before or stopping already, the operator chose to go on, or the
                  // run's message or end came while the question was open
        Stopping, // stop chosen: the cancel token is raised and the window closes after the run
        CloseNow, // the system asked to stop and no run is left to stop: the window closes now
    };
    using AskYesNo = std::function<bool(const std::string& question, const std::string& note)>;
    // Asks through `ask` whether to stop, with the question and note the run's state calls
    // for. The question never outlives what it says: once the run has moved on (see
    // QuestionStale) the dialog closes it, and an answer given to words no longer true
    // does not count. When the run goes on as before (its first write, say) it is asked
    // again with the words of now; after the run's message, or its end, it is not.
    StopChoice AskToStop(const AskYesNo& ask);
    // The system asked the program to stop (a signal, the console closing): the stop
    // question's yes, without asking; an open question is then stale. Keep when already
    // stopping.
    StopChoice StopForSystem();
    // While the stop question is open: its words no longer say what the run is doing, or
    // the run's message or its end has come. The dialog then closes the question at once,
    // before it shows anything of the run's.
    bool QuestionStale() const;
    // The question and note the run's state calls for now.
    std::pair<std::string, std::string> StopQuestion() const;
    // One of the run's messages is about to be shown.
    void RunMessageShowing() { ++messagesShown_; }

    // The run's message has been shown; only its record is being sent.
    void SendingRecord(InitOutcome outcome);
    // False once the operator stopped the send: they were told the record stays.
    bool ShowsRecordNote() const { return !closeAfterRun_; }
    // Keeps `step` and returns the step label's text: the step, and once a stop was chosen
    // the stopping note below it, after `lineBreak`.
    std::string StepText(std::string_view step, std::string_view lineBreak);
    const std::string& Step() const { return step_; }

    // The busy cursors the run has begun and not ended.
    void BeginWaitCursor() { ++cursorDepth_; }
    // True when it ended the last one.
    bool EndWaitCursor() { return --cursorDepth_ == 0; }
    int CursorDepth() const { return cursorDepth_; }

private:
    CTecInstrument& link_;
    // Raised to stop the run; the link looks at it between exchanges.
    CancelToken cancel_;
    std::unique_ptr<PostedOperatorSeam> seam_;
    std::thread thread_;
    int cursorDepth_ = 0;
    std::string step_;
    std::int64_t writesAtStart_ = 0;
    int port_ = 0;
    int arrivedPort_ = 0;
    int messagesShown_ = 0;
    // What decides the stop question's words, and whether it may still be open.
    struct QuestionState {
        bool active = false;
        bool written = false;
        bool sending = false;
        bool unitDone = false;
        int messages = 0;
        bool operator==(const QuestionState&) const = default;
    };
    QuestionState StateNow() const;
    QuestionState askedIn_;      // while the question is open: the state it was asked in
    bool asking_ = false;        // the stop question is open
    bool closeAfterRun_ = false; // the operator chose to stop
    bool sendingRecord_ = false;
    bool unitDone_ = false; // and the run succeeded
};

} // namespace molvex
