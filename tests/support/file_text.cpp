/*
 * Reads a whole file in binary mode, so its bytes stay as written, and cuts it into lines with the
 * child-process helper.
 */
#include "tests/support/file_text.h"

#include <fstream>
#include <iterator>

#include "tests/support/child_process.h"

namespace molvex::testing {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FileLines(const std::string& path)
{
    return Lines(ReadFile(path));
}

} // namespace molvex::testing
