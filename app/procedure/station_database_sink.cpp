#include "app/procedure/station_database_sink.h"

#include "app/procedure/operator_messages.h"

namespace molvex {

bool StationDatabaseSink::Keep(const RunRecord& record, std::string* /*cause*/)
{
    // Whether it was kept or not, Complete says what became of it.
    kept_ = database_.Keep(record);
    return true;
}

bool StationDatabaseSink::Complete(const SendLimit& limit, RecordSeam& seam, std::string* note)
{
    seam.RecordStep(kStepSendingRecord);
    return database_.Deliver(kept_, limit, note);
}

} // namespace molvex
