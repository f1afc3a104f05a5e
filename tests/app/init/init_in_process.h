#pragma once
// k410-init run inside the test's own process (on its virtual clock, if it set one).

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/init/k410_init.h"
#include "tests/support/command_line.h"

namespace molvex::testing {

struct InitRun {
    int status = -1;
    std::string out;
    std::string err;
};

// k410-init with `words` after its name.
inline InitRun RunInitInProcess(std::vector<std::string> words)
{
    words.insert(words.begin(), "k410-init");
    CommandLine line(std::move(words));
    std::ostringstream out;
    std::ostringstream err;
    InitRun run;
    run.status = init::RunInit(line.Count(), line.Words(), out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

} // namespace molvex::testing
