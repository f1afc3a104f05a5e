/*
 * Hands the command line and the standard streams to RunInit.
 */
#include <iostream>

#include "app/init/k410_init.h"

int main(int argc, char* argv[])
{
    return molvex::init::RunInit(argc, argv, std::cout, std::cerr);
}
