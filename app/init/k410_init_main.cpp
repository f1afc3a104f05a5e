#include <iostream>

#include "app/cli/command_line.h"
#include "app/cli/guarded_output.h"
#include "app/init/init_options.h"
#include "app/init/k410_init.h"

int main(int argc, char* argv[])
{
    // A closed pipe never ends a run halfway: the unit still gets LOCAL, the record is kept.
    const molvex::cli::GuardedOutput output(std::cout, std::cerr, molvex::init::kProgramName);
    molvex::cli::CommandLine arguments(argc, argv);
    return molvex::init::RunInit(arguments.Count(), arguments.Values(), std::cout, std::cerr);
}
