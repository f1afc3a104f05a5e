#pragma once
// Where a run's record goes: the sinks the run's setup lists (the station database, the
// station log), each given the record whole, and what they tell the operator once the
// run's message is out. The procedure only fills the record in and shows its message.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/procedure/init_outcome.h"
#include "app/station/station_database.h"
#include "app/station/station_log.h"

namespace molvex {

class CancelToken;

// What the operator sees of a run's record, after the run's message. Each front end gives
// one where it sets its run up.
class RecordSeam {
public:
    virtual ~RecordSeam() = default;
    // The run's message has been shown and nothing more is done to the unit: only its
    // record is still being sent, or waits for a lock. Ignored by default.
    virtual void SendingRecord(InitOutcome /*outcome*/) {}
    // A step of the record's (for progress output); ignored by default.
    virtual void RecordStep(std::string_view /*step*/) {}
    // What became of the record, when something is worth saying (it waits, lines were set
    // aside, the log's lock stayed busy): after the run's message, all sinks' notes at once.
    virtual void ShowRecordNote(const std::string& note) = 0;
};

// One place a run's record goes. A sink serves one run at a time: what Keep left, it
// holds for Complete.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    // Before the run's message, waiting for no other program: keeps `record` as far as it
    // can now. True when something is left for Complete. A cause for the operator to read
    // below the run's message (the run's result stands) goes in `cause`.
    virtual bool Keep(const RunRecord& record, std::string* cause) = 0;
    // After the message, within `limit`: what Keep left. False, with what the operator
    // should read in `note` (may stay empty), when it did not all go.
    virtual bool Complete(const SendLimit& limit, RecordSeam& seam, std::string* note) = 0;
};

using RecordSinkList = std::vector<std::unique_ptr<RecordSink>>;

// A run's sinks, in the order they complete, with the run's one deadline for all of them.
class RecordSinks {
public:
    // `timeoutSeconds`: how long, from the run's message, the sinks may take together.
    RecordSinks(RecordSinkList sinks, int timeoutSeconds, RecordSeam& seam);

    // Every sink keeps the record; their causes are added to `detail`, one a line.
    void Keep(const RunRecord& record, std::string* detail);
    // After the message, when a sink has something left: says so, lets each finish while
    // the deadline and `cancel` (may be null) allow, and shows their notes together.
    void Complete(InitOutcome outcome, const CancelToken* cancel);

private:
    RecordSinkList sinks_;
    std::vector<bool> left_; // what Keep left, sink by sink
    std::chrono::seconds timeout_;
    RecordSeam& seam_;
};

} // namespace molvex
