#include "app/procedure/station_log_sink.h"

#include "util/cancel_token.h"

namespace molvex {
namespace {

constexpr const char* kLogNotWritten = "Station log not written: ";

} // namespace

bool StationLogSink::Keep(const RunRecord& record, std::string* cause)
{
    bool busy = false;
    if (std::string error; !AppendToStationLog(record, util::LockWait{{}, {}, &busy}, &error) && !busy) {
        *cause = kLogNotWritten + error;
    }
    if (busy) {
        record_ = record;
    }
    return busy;
}

bool StationLogSink::Complete(const SendLimit& limit, RecordSeam& /*seam*/, std::string* note)
{
    util::LockWait wait{limit.until, {}, nullptr};
    if (const CancelToken* cancel = limit.cancel; cancel != nullptr) {
        wait.stopped = [cancel] { return cancel->Raised(); };
    }
    if (std::string error; !AppendToStationLog(record_, wait, &error)) {
        *note = kLogNotWritten + error;
        return false;
    }
    return true;
}

} // namespace molvex
