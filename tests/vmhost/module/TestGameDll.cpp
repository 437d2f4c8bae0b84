// The library form of the test module: the engine runs vmMain on a thread of its own.

#include "tests/vmhost/module/TestGame.h"

extern "C" __attribute__((visibility("default"))) void vmMain(int fd)
{
    TestModule::RunModule(fd);
}
