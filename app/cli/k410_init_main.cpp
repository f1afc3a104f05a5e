/*
 * Runs the program on the standard streams and returns its exit status.
 */
#include <iostream>

#include "app/cli/k410_init.h"

int main(int argc, char* argv[])
{
    return molvex::cli::RunCli(argc, argv, std::cout, std::cerr);
}
