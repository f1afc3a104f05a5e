#pragma once
// An operator for the benchmarks' factory runs: it keeps the last message (a note on the
// record among them) and shows nothing.

#include <string>

#include "app/procedure/operator_seam.h"
#include "app/procedure/record_sink.h"

namespace molvex::bench {

class QuietSeam final : public OperatorSeam, public RecordSeam {
public:
    void ShowMessage(const std::string& text) override { message = text; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void ShowRecordNote(const std::string& note) override { message = note; }

    std::string message;
};

} // namespace molvex::bench
