#pragma once
// The simulator's own thread: it serves the pseudo-terminal's master side, takes in
// the tool's bytes, runs each complete text on the unit and sends the replies.

#include <atomic>
#include <deque>
#include <string>
#include <thread>

#include "sim/line_pacing.h"
#include "sim/shared_unit.h"
#include "sim/transcript.h"

namespace k410sim {

class ServingLoop {
public:
    ServingLoop(SharedUnit& shared, TranscriptStore& transcript) : shared_(shared), transcript_(transcript) {}
    ~ServingLoop() { Stop(); }
    ServingLoop(const ServingLoop&) = delete;
    ServingLoop& operator=(const ServingLoop&) = delete;

    // Creates the pseudo-terminal and records its slave path; false with the reason.
    bool OpenTerminal(std::string* error);
    // Starts serving a terminal opened by OpenTerminal, from a clean line.
    void Start();
    // Stops serving and closes the terminal and the transcript file.
    void Stop();
    // True from Start until Stop, even once the unit has hung up.
    bool Started() const { return thread_.joinable(); }
    void CloseAll();
    // True while the tool's bytes wait to be taken in, a text is being run, or a reply's
    // time has come and it has not fully reached the line (unless the line is full).
    // Asked from other threads while the loop is watched (see replies_due.h).
    bool ReplyDue() const;

private:
    struct Arrival {
        char byte;
        bool garbled; // received while the line was set up differently from the unit
        Clock::time_point at;
    };

    void Serve();
    // False when nobody has the device open (the master reads EIO).
    bool ReadMaster(const SimOptions& opts, Clock::duration byteTime);
    // Runs one text; true when the unit must hang up now.
    bool Handle(const std::string& line, Clock::time_point at);
    // Publishes, at the end of a turn, what ReplyDue needs to know of this thread's state.
    void PublishDue();

    SharedUnit& shared_;
    TranscriptStore& transcript_;

    // Owned by the serving thread while it runs, by the owner's thread otherwise.
    int master_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // For ReplyDue: taking in or running texts, and when the next queued reply is due.
    std::atomic<bool> working_{false};
    std::atomic<Clock::rep> nextDue_{Clock::time_point::max().time_since_epoch().count()};

    // Serving-thread state.
    std::deque<Arrival> inbox_;
    ArrivalPacing arrivals_;
    ReplyQueue replies_;
    std::string text_;
    bool textGarbled_ = false;
    // The unit being served, as last seen in the shared state.
    unsigned unitNumber_ = 0;
    bool connected_ = true;
};

} // namespace k410sim
