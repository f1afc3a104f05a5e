#pragma once
// The station database as a sink of the run's records: kept in a file of its own before
// the run's message, sent after it with what waits in the outbox.

#include "app/procedure/record_sink.h"

namespace molvex {

class StationDatabaseSink final : public RecordSink {
public:
    // `database` must outlive the sink.
    explicit StationDatabaseSink(const StationDatabase& database) : database_(database) {}

    bool Keep(const RunRecord& record, std::string* cause) override;
    bool Complete(const SendLimit& limit, RecordSeam& seam, std::string* note) override;

private:
    const StationDatabase& database_;
    KeptRecord kept_;
};

} // namespace molvex
