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

private:
    int pid_ = -1;
    int out_ = -1;
    int err_ = -1;
};

// Starts the child and waits for it.
ChildResult RunChild(const std::string& program, const std::vector<std::string>& args, int timeoutMs = 60000);

// The last line of `text`, without its line end.
std::string LastLine(const std::string& text);

} // namespace molvex::testing
