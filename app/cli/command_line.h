#pragma once
// The program's arguments as UTF-8 texts, whatever the system passes: on Windows the
// narrow argv is in the ANSI code page, which cannot hold every file name a user has.

#include <string>
#include <vector>

namespace molvex::cli {

class CommandLine {
public:
    CommandLine(int argc, char* argv[]);
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    int Count() const { return static_cast<int>(pointers_.size()) - 1; }
    // argv-style: Count() texts and a null pointer after them.
    char** Values() { return pointers_.data(); }

private:
    std::vector<std::string> texts_;
    std::vector<char*> pointers_;
    void Point();
};

// The arguments as the system holds them, in UTF-8; argv itself where it already is.
std::vector<std::string> SystemArguments(int argc, char* argv[]);

} // namespace molvex::cli
