#pragma once
// The live port list: "<Select Port>" followed by every present COMn, rebuilt from
// scratch on each fill. The rules work on a small list interface so that they run
// the same on the dialog's drop-down list and on a plain list in a test.

#include <cstdint>
#include <functional>
#include <string>

namespace molvex::desktop {

inline constexpr const char* kSelectPortText = "<Select Port>";

class PortListControl {
public:
    virtual ~PortListControl() = default;

    virtual void Clear() = 0;
    // Appends an entry and returns its index.
    virtual int Add(const std::string& text, std::int32_t data) = 0;
    virtual std::int32_t GetData(int index) const = 0;
    virtual int Count() const = 0;
    // -1 when no entry is selected.
    virtual int GetSel() const = 0;
    virtual void SetSel(int index) = 0;
};

// Lists every port n in 1..255 for which `portExists(n)` holds, probing in ascending
// order. On a refresh the highest-numbered port that was not listed before takes the
// selection; otherwise the selected port keeps it while it is still present, and
// "<Select Port>" is selected when it is gone.
// A run on `heldPort` (0: none) holds the selection instead: that port stays listed and
// selected, present or not, and a newcomer takes nothing.
// Returns that newcomer of a refresh, the highest-numbered; 0 when none came.
int FillPortList(PortListControl& list, bool refresh, const std::function<bool(int)>& portExists,
                 std::int32_t heldPort = 0);

} // namespace molvex::desktop
