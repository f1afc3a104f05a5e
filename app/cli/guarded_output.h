#pragma once
// Standard output and error as a run must see them: a stream nobody reads any more (a
// pipe whose reader went away) is a write that failed, never a signal that ends the
// program in the middle of its run. The run goes on to its end, and the first line lost
// is noted once on the other stream, while that one still works.

#include <memory>
#include <ostream>
#include <string>

namespace molvex::cli {

// What the system does to a program writing to a closed pipe is made a failed write
// (each system's own file): for the whole process.
void IgnoreClosedPipes();

class GuardedOutput {
public:
    // Takes over the buffers of `out` and `err` (standard output and error) for the
    // scope; `program` starts the note of a lost line.
    GuardedOutput(std::ostream& out, std::ostream& err, std::string program);
    ~GuardedOutput();
    GuardedOutput(const GuardedOutput&) = delete;
    GuardedOutput& operator=(const GuardedOutput&) = delete;

    class Line;

private:
    std::ostream& out_;
    std::ostream& err_;
    std::unique_ptr<Line> outLine_;
    std::unique_ptr<Line> errLine_;
};

} // namespace molvex::cli
