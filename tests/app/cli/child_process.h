#pragma once
// Runs a program as a child process and collects its exit status and both outputs.

#include <string>
#include <vector>

namespace molvex::testing {

struct ChildResult {
    int exitStatus = -1;  // -1 when it did not exit normally
    bool timedOut = false;
    std::string out;
    std::string err;
};

// Standard input is /dev/null; the environment is the caller's. A child still
// running after `timeoutMs` is killed.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args, int timeoutMs = 60000);

// As RunChild, and sends `signal` once the child has written `afterLines` lines to standard output.
ChildResult RunChildThenSignal(const std::string& program, const std::vector<std::string>& args, int signal,
                               std::size_t afterLines, int timeoutMs = 60000);

// The lines of `text`, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// The last line of `text`, without its line end.
std::string LastLine(const std::string& text);

} // namespace molvex::testing
