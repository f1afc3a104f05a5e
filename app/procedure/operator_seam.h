#pragma once
// What the operator sees of a factory run and answers: the messages it shows, the busy
// indication and the steps. The run's inputs (the port, the serial number) are the
// run's arguments. The dialog and k410-init each give one. What becomes of the run's
// record after its message is told through a RecordSeam (record_sink.h).

#include <string>
#include <string_view>

#include "app/procedure/init_outcome.h"

namespace molvex {

class CTecInstrument;

class OperatorSeam {
public:
    virtual ~OperatorSeam() = default;

    // Shows an operator message and returns once it has been acknowledged.
    virtual void ShowMessage(const std::string& text) = 0;
    // The same, with a cause below it: why the port did not open, why a backup could not
    // be written, a station log that could not be written. A front end that has nowhere
    // to show it shows the message alone.
    virtual void ShowMessageWithCause(const std::string& text, const std::string& /*cause*/) { ShowMessage(text); }
    // The counted busy indication: every begin is matched by an end on every path.
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;
    // A step has begun (for progress output); ignored by default.
    virtual void Progress(std::string_view /*step*/) {}
    // The download is over: the link's shadows hold what was read from the unit (a bank
    // not read, as with the second brand or after a failed read, still holds the erased
    // state). Called whether or not the download succeeded; ignored by default.
    virtual void BanksRead(const CTecInstrument& /*link*/) {}
    // The factory fields are in the link's images, not yet uploaded; ignored by default.
    virtual void FieldsWritten(const CTecInstrument& /*link*/) {}
};

} // namespace molvex
