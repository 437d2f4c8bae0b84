// The library form of the test module: the engine runs vmMain on a thread of its own.

#include "engine/core/errors/Errors.h"
#include "tests/vmhost/module/TestGame.h"

extern "C" __attribute__((visibility("default"))) void vmMain(int fd)
{
    // Drops of the module's own (a channel the engine closed) end this thread.
    Sys::TakeDropsOnThisThread();
    try {
        TestModule::RunModule(fd);
    } catch (const Sys::DropErr&) {
        // The engine went away without the exit request; the thread ends here.
    }
}
