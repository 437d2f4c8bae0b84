#include "engine/sys/Init.h"

int main(int argc, char** argv)
{
    Sys::StartUp(argc, argv);
    Sys::RunFrameLoop();
}
