#pragma once
// What a run at a station's fixture adds to its record: which slot and adapter the unit
// was in, where its serial number came from, and the tool's version. Plain runs have none
// of it, and their log lines and rows stay as they were. Every fact is named here once:
// the log line's keys and the table's columns both come from kStationRunFields.

#include <array>
#include <string>

namespace molvex {

struct StationRun {
    std::string station;       // the station's name: its database's Station, else the host name
    std::string slot;          // its name in station.ini's [Slots]
    std::string adapterDriver; // the kernel driver, or the COM port on Windows; empty when unknown
    std::string adapterVendor; // USB manufacturer and vendor id, where the system tells
    std::string adapterProduct;
    std::string adapterSerial;
    std::string adapterPlace; // the USB bus place, where the system tells
    std::string serialSource; // "scan", "list" or "counter"
    std::string toolVersion;
};

struct StationRunField {
    const char* key;    // in the log line's "station_run" object
    const char* column; // in the station database's table; none where the row has it already
    std::string StationRun::*member;
};

inline const std::array kStationRunFields = {
    StationRunField{"station", nullptr, &StationRun::station},
    StationRunField{"slot", "station_slot", &StationRun::slot},
    StationRunField{"adapter_driver", "adapter_driver", &StationRun::adapterDriver},
    StationRunField{"adapter_vendor", "adapter_vendor", &StationRun::adapterVendor},
    StationRunField{"adapter_product", "adapter_product", &StationRun::adapterProduct},
    StationRunField{"adapter_serial", "adapter_serial", &StationRun::adapterSerial},
    StationRunField{"adapter_place", "adapter_place", &StationRun::adapterPlace},
    StationRunField{"serial_source", "serial_source", &StationRun::serialSource},
    StationRunField{"tool_version", "tool_version", &StationRun::toolVersion},
};

// The log line's key that holds them.
inline constexpr const char* kStationRunKey = "station_run";

} // namespace molvex
