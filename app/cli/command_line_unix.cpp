#include "app/cli/command_line.h"

namespace molvex::cli {

// The system hands over the bytes as they were typed.
std::vector<std::string> SystemArguments(int argc, char* argv[])
{
    return std::vector<std::string>(argv, argv + argc);
}

} // namespace molvex::cli
