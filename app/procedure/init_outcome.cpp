#include "app/procedure/init_outcome.h"

namespace molvex {

const char* OutcomeName(InitOutcome outcome)
{
    switch (outcome) {
    case InitOutcome::Success:
        return "success";
    case InitOutcome::SerialRefused:
        return "serial-refused";
    case InitOutcome::NoPortSelected:
        return "no-port-selected";
    case InitOutcome::PortNotOpened:
        return "port-not-opened";
    case InitOutcome::UnsupportedFirmware:
        return "unsupported-firmware";
    case InitOutcome::EquipmentNotReady:
        return "equipment-not-ready";
    case InitOutcome::DownloadFailed:
        return "download-failed";
    case InitOutcome::BackupFailed:
        return "backup-failed";
    case InitOutcome::OtherUnit:
        return "other-unit";
    case InitOutcome::UnitUnreadable:
        return "unit-unreadable";
    case InitOutcome::UploadFailed:
        return "upload-failed";
    case InitOutcome::VerifyFailed:
        return "verify-failed";
    case InitOutcome::Interrupted:
        return "interrupted";
    case InitOutcome::DeviceLost:
        return "device-lost";
    }
    return "unknown";
}

} // namespace molvex
