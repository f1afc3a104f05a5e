#include <iostream>

#include "app/console/command_line.h"
#include "app/init/k410_init.h"

int main(int argc, char* argv[])
{
    molvex::console::CommandLine arguments(argc, argv);
    return molvex::init::RunInit(arguments.Count(), arguments.Values(), std::cout, std::cerr);
}
