#pragma once
// A file's bytes and its lines, as the tests read back what a program wrote.

#include <string>
#include <vector>

namespace molvex::testing {

// The whole file, byte for byte; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// The file's lines without their line feeds; none when it cannot be read.
std::vector<std::string> FileLines(const std::string& path);

} // namespace molvex::testing
