#pragma once
// Runs a program as a child process and collects its exit status and both outputs.

#include <cstddef>
#include <string>
#include <vector>

namespace molvex::testing {

struct ChildResult {
    int exitStatus = -1; // -1 when it did not exit normally
    bool timedOut = false;
    std::string out;
    std::string err;
};

// A child started with standard input /dev/null and the caller's environment.
class StartedChild {
public:
    StartedChild(const std::string& program, const std::vector<std::string>& args);
    ~StartedChild();
    StartedChild(const StartedChild&) = delete;
    StartedChild& operator=(const StartedChild&) = delete;

    bool Started() const { return pid_ > 0; }
    // Sends `signal` to the child (while it has not been waited for).
    void Signal(int signal) const;
    // Collects both outputs until the child ends; one still running after `timeoutMs` is killed.
    ChildResult Wait(int timeoutMs = 60000);
    // As Wait, and sends `signal` once the child has written `afterLines` lines to standard output.
    ChildResult WaitSignalling(int signal, std::size_t afterLines, int timeoutMs = 60000);

private:
    int pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

// Starts the child and waits for it.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args, int timeoutMs = 60000);

// As RunChild, and sends `signal` once the child has written `afterLines` lines to standard output.
ChildResult RunChildThenSignal(const std::string& program, const std::vector<std::string>& args, int signal,
                               std::size_t afterLines, int timeoutMs = 60000);

// The lines of `text`, without their line ends.
std::vector<std::string> Lines(const std::string& text);

// The last line of `text`, without its line end.
std::string LastLine(const std::string& text);

} // namespace molvex::testing
