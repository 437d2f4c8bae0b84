// The executable form of the test module: its one argument is the socket descriptor.

#include <cstdlib>

#include "engine/core/errors/Errors.h"
#include "tests/vmhost/module/TestGame.h"

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    try {
        return TestModule::RunModule(std::atoi(argv[1]));
    } catch (const Sys::DropErr&) {
        // The engine went away without the exit request.
        return 1;
    }
}
