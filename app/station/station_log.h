#pragma once
// One line of the station log per run, from either program: a JSON object on one line.

#include <cstdint>
#include <optional>
#include <string>

#include "app/station/station_run.h"
#include "util/lock_wait.h"

namespace molvex {

struct UnitIdentity {
    std::string serialNumber;
    std::string model;
    std::string calDate;
    std::string firmware;
};

// What the unit answered when it was identified, before anything else was asked of it.
struct IdentifiedUnit {
    std::string idn; // the answer to "*IDN?" that identified it
    std::string serialNumber;
    std::string model;
    std::string version;
    std::string build;
    std::string calDate;
};

struct RunRecord {
    std::string time; // when the run began, UTC ISO 8601
    std::string program;
    std::string action; // "init" or "restore"
    int port = 0;
    std::string device; // empty when the port led nowhere
    std::string serialAsked;
    std::optional<IdentifiedUnit> identified; // absent until a unit was identified
    std::optional<UnitIdentity> identity;     // absent until both banks were read
    std::string outcome;
    std::string message;
    int cellsWritten = 0;
    bool verified = false;  // the written cells were read back and agreed
    std::string verifyNote; // why cells were written and not read back
    std::uint32_t durationMs = 0;
    std::string backupFile;            // empty when none was taken
    std::string backupNote;            // why none was taken, when the run got that far
    std::optional<StationRun> station; // only for a run at a station's fixture
};

// The record as one line of JSON (no line feed). The serial number asked for and the
// unit's answers are read as Latin-1, byte for byte; in the other texts, bytes that are
// not UTF-8 show as U+FFFD.
std::string RecordToJson(const RunRecord& record);

// Appends the record to the station log, waiting for another writer as `wait` allows;
// false with the reason in `error`.
bool AppendToStationLog(const RunRecord& record, const util::LockWait& wait, std::string* error);

} // namespace molvex
