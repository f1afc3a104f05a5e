#pragma once
// An operator for the benchmarks' factory runs: it keeps the last message and shows nothing.

#include <string>

#include "app/procedure/operator_seam.h"

namespace molvex::bench {

class QuietSeam final : public OperatorSeam {
public:
    void ShowMessage(const std::string& text) override { message = text; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}

    std::string message;
};

} // namespace molvex::bench
