#pragma once
// The station log as a sink of the run's records: its line is written before the run's
// message unless another program holds the log's lock, and then waits for it after.

#include "app/procedure/record_sink.h"

namespace molvex {

class StationLogSink final : public RecordSink {
public:
    bool Keep(const RunRecord& record, std::string* cause) override;
    bool Complete(const SendLimit& limit, RecordSeam& seam, std::string* note) override;

private:
    RunRecord record_; // the line kept in hand while the lock is busy
};

} // namespace molvex
