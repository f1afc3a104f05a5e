/*
 * Turns the record of a run into one line of JSON and appends it to the station log. RecordToJson
 * builds the object field by field, and AppendToStationLog passes the text to AppendLine, which
 * adds the line feed. Without a usable folder the log path is empty, and AppendLine refuses it
 * with a reason.
 */
#include "app/procedure/station_log.h"

#include <nlohmann/json.hpp>

#include "app/procedure/station_files.h"
#include "serial/port_namespace.h"

namespace molvex {

std::string RecordToJson(const RunRecord& r)
{
    // The ordered variant keeps the keys in the order they are set below; the plain json type
    // would sort them by name.
    nlohmann::ordered_json j;
    j["time"] = r.time;
    j["program"] = r.program;
    j["action"] = r.action;
    // Port 0 stands for no port and is written as null. Both branches are wrapped in the JSON type
    // because a conditional needs a common type.
    j["port"] = r.port == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(PortName(r.port));
    j["device"] = r.device.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.device);
    j["serial_asked"] = r.serialAsked;
    if (r.identified) {
        j["identified"] = {{"idn", r.identified->idn},
                           {"serial_number", r.identified->serialNumber},
                           {"model", r.identified->model},
                           {"version", r.identified->version},
                           {"build", r.identified->build},
                           {"calibration_date", r.identified->calDate}};
    } else {
        j["identified"] = nullptr;
    }
    if (r.identity) {
        j["identity"] = {{"serial_number", r.identity->serialNumber},
                         {"model", r.identity->model},
                         {"calibration_date", r.identity->calDate},
                         {"firmware", r.identity->firmware}};
    } else {
        j["identity"] = nullptr;
    }
    j["outcome"] = r.outcome;
    j["message"] = r.message;
    j["cells_written"] = r.cellsWritten;
    j["verified"] = r.verified;
    // The two notes are left out when empty, unlike the fields above that turn to null, so a
    // reader must allow for a missing key.
    if (!r.verifyNote.empty()) {
        j["verify_note"] = r.verifyNote;
    }
    j["duration_ms"] = r.durationMs;
    j["backup"] = r.backupFile.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.backupFile);
    if (!r.backupNote.empty()) {
        j["backup_note"] = r.backupNote;
    }
    // A serial number is the operator's bytes and need not be UTF-8; JSON text must be.
    return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool AppendToStationLog(const RunRecord& record, std::string* error)
{
    return AppendLine(StationLogPath(), RecordToJson(record), error);
}

} // namespace molvex
