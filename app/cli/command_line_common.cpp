/*
 * Copies the arguments into owned strings, then points an array at them.
 */
#include "app/cli/command_line.h"

namespace molvex::cli {

CommandLine::CommandLine(int argc, char* argv[]) : texts_(SystemArguments(argc, argv))
{
    Point();
}

void CommandLine::Point()
{
    // By reference: pointers into copies would dangle.
    for (std::string& text : texts_) {
        pointers_.push_back(text.data());
    }
    pointers_.push_back(nullptr);
}

} // namespace molvex::cli
