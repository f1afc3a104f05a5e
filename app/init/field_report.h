#pragma once
// The factory fields of the two EE banks as text, for --show-fields: what the unit
// held when the run read it, and what it holds now. Read from the link's shadows,
// which record what was last read from or confirmed written to the unit, so showing
// them costs no traffic.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "instrument/ee_layout.h"

namespace molvex {
class CTecInstrument;
}

namespace molvex::init {

struct BankContents {
    // A bank the link never read is absent.
    std::optional<std::array<std::uint8_t, ee::kBank0Size>> bank0;
    std::optional<std::array<std::uint8_t, ee::kBank1Size>> bank1;

    bool Empty() const { return !bank0 && !bank1; }
};

// The link's shadows; a bank still wholly in the erased-cell state counts as unread.
BankContents ShadowContents(const CTecInstrument& link);

// A table of every factory field: its place, the value as read, the value now, and
// a '*' where they differ. Unknown values show as "?".
std::string FormatFieldTable(const BankContents& asRead, const BankContents& now);

} // namespace molvex::init
