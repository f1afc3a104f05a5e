#include "app/procedure/restore_refusal.h"

#include <string_view>

#include "app/procedure/operator_messages.h"
#include "instrument/ee_layout.h"
#include "instrument/factory_fields.h"

namespace molvex {
namespace {

// The model a factory run stores, from the factory fields.
std::string_view FactoryModel()
{
    for (const ee::FactoryField& field : ee::kFactoryFields) {
        if (field.kind == ee::FieldKind::Text && field.bank == ee::kModel.bank && field.address == ee::kModel.address) {
            return field.text;
        }
    }
    return {};
}

} // namespace

std::optional<InitOutcome> RestoreRefusal(const CTecInstrument& link, const ee::Backup& backup, bool force,
                                          std::string* message, std::string* detail)
{
    if (link.m_isPendrix) {
        *message = kMsgRestoreUnreadable;
        return InitOutcome::UnitUnreadable;
    }
    const std::string serial(ee::GetText(link.m_bank1Shadow, ee::kSerialNumber));
    const std::string model(ee::GetText(link.m_bank1Shadow, ee::kModel));
    // The unit as it was backed up, or as the backed-up run went on to leave it.
    const bool sameModel = model == backup.model || model == FactoryModel();
    const bool same = sameModel && (serial == backup.serialNumber || serial == backup.serialAsked);
    if (same || force) {
        return std::nullopt;
    }
    *message = kMsgRestoreOtherUnit;
    *detail = "The unit holds serial number " + ee::QuoteText(serial) + ", model " + ee::QuoteText(model) +
              "; the backup is of serial number " + ee::QuoteText(backup.serialNumber) + ", model " +
              ee::QuoteText(backup.model) + ".";
    return InitOutcome::OtherUnit;
}

} // namespace molvex
