/*
 * Starts the engine with the command line, then runs its frame loop.
 */
#include "engine/core/app/Init.h"

int main(int argc, char** argv)
{
    Sys::StartUp(argc, argv);
    Sys::RunFrameLoop();
}
