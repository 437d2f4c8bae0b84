#include "engine/core/app/Application.h"
#include "engine/core/app/Init.h"

// The dedicated server: the engine without its client.
int main(int argc, char** argv)
{
    Application::SelectDedicatedServer();
    Sys::StartUp(argc, argv);
    Sys::RunFrameLoop();
}
