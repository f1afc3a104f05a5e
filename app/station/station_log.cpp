#include "app/station/station_log.h"

#include <nlohmann/json.hpp>

#include "app/station/station_files.h"
#include "serial/port_namespace.h"
#include "util/text_cleanup.h"

namespace molvex {
namespace {

// What the operator typed and the unit answered are 8-bit text of the code page the unit
// was made for, not UTF-8: read as Latin-1, each byte stays itself, so two serial numbers
// that differ in one byte never become the same record.
std::string UnitText(const std::string& bytes)
{
    return util::Latin1ToUtf8(bytes);
}

} // namespace

std::string RecordToJson(const RunRecord& r)
{
    nlohmann::ordered_json j;
    j["time"] = r.time;
    j["program"] = r.program;
    j["action"] = r.action;
    j["port"] = r.port == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(PortName(r.port));
    j["device"] = r.device.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.device);
    j["serial_asked"] = UnitText(r.serialAsked);
    if (r.identified) {
        j["identified"] = {{"idn", UnitText(r.identified->idn)},
                           {"serial_number", UnitText(r.identified->serialNumber)},
                           {"model", UnitText(r.identified->model)},
                           {"version", UnitText(r.identified->version)},
                           {"build", UnitText(r.identified->build)},
                           {"calibration_date", UnitText(r.identified->calDate)}};
    } else {
        j["identified"] = nullptr;
    }
    if (r.identity) {
        j["identity"] = {{"serial_number", UnitText(r.identity->serialNumber)},
                         {"model", UnitText(r.identity->model)},
                         {"calibration_date", UnitText(r.identity->calDate)},
                         {"firmware", UnitText(r.identity->firmware)}};
    } else {
        j["identity"] = nullptr;
    }
    j["outcome"] = r.outcome;
    j["message"] = r.message;
    j["cells_written"] = r.cellsWritten;
    j["verified"] = r.verified;
    if (!r.verifyNote.empty()) {
        j["verify_note"] = r.verifyNote;
    }
    j["duration_ms"] = r.durationMs;
    j["backup"] = r.backupFile.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.backupFile);
    if (!r.backupNote.empty()) {
        j["backup_note"] = r.backupNote;
    }
    if (r.station) {
        nlohmann::ordered_json station;
        for (const StationRunField& field : kStationRunFields) {
            station[field.key] = (*r.station).*field.member;
        }
        j[kStationRunKey] = station;
    }
    // The rest (messages, paths) is the system's own text; anything in it that is not
    // UTF-8 shows as U+FFFD.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool AppendToStationLog(const RunRecord& record, const util::LockWait& wait, std::string* error)
{
    return AppendLine(StationLogPath(), RecordToJson(record), wait, error);
}

} // namespace molvex
