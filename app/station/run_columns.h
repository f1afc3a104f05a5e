#pragma once
// The station database's table: one column per fact of a run, and where the fact is
// in an outbox entry (a JSON pointer). An entry is {"run_id", "station", "record"},
// "record" being the run's station log line, so a field added to the log reaches the
// table with one line here.

#include <array>

namespace molvex {

enum class ColumnKind { Key, Text, Integer };

struct RunColumn {
    const char* name;
    const char* field;
    ColumnKind kind;
};

inline constexpr std::array kRunColumns = {
    RunColumn{"run_id", "/run_id", ColumnKind::Key},
    RunColumn{"station", "/station", ColumnKind::Text},
    RunColumn{"run_time", "/record/time", ColumnKind::Text},
    RunColumn{"program", "/record/program", ColumnKind::Text},
    RunColumn{"action", "/record/action", ColumnKind::Text},
    RunColumn{"port", "/record/port", ColumnKind::Text},
    RunColumn{"device", "/record/device", ColumnKind::Text},
    RunColumn{"serial_asked", "/record/serial_asked", ColumnKind::Text},
    RunColumn{"identified_idn", "/record/identified/idn", ColumnKind::Text},
    RunColumn{"identified_serial_number", "/record/identified/serial_number", ColumnKind::Text},
    RunColumn{"identified_model", "/record/identified/model", ColumnKind::Text},
    RunColumn{"identified_version", "/record/identified/version", ColumnKind::Text},
    RunColumn{"identified_build", "/record/identified/build", ColumnKind::Text},
    RunColumn{"identified_calibration_date", "/record/identified/calibration_date", ColumnKind::Text},
    RunColumn{"identity_serial_number", "/record/identity/serial_number", ColumnKind::Text},
    RunColumn{"identity_model", "/record/identity/model", ColumnKind::Text},
    RunColumn{"identity_calibration_date", "/record/identity/calibration_date", ColumnKind::Text},
    RunColumn{"identity_firmware", "/record/identity/firmware", ColumnKind::Text},
    RunColumn{"outcome", "/record/outcome", ColumnKind::Text},
    RunColumn{"message", "/record/message", ColumnKind::Text},
    RunColumn{"cells_written", "/record/cells_written", ColumnKind::Integer},
    RunColumn{"verified", "/record/verified", ColumnKind::Integer},
    RunColumn{"verify_note", "/record/verify_note", ColumnKind::Text},
    RunColumn{"duration_ms", "/record/duration_ms", ColumnKind::Integer},
    RunColumn{"backup", "/record/backup", ColumnKind::Text},
    RunColumn{"backup_note", "/record/backup_note", ColumnKind::Text},
};

} // namespace molvex
