#include "engine/client/input/InputStart.h"

namespace {

SDL_Window* inputWindow = nullptr;

} // namespace

void IN_Init(void* windowData)
{
    inputWindow = static_cast<SDL_Window*>(windowData);
}

void IN_Shutdown()
{
    inputWindow = nullptr;
}

void IN_Restart()
{
    IN_Init(inputWindow);
}

SDL_Window* IN_Window()
{
    return inputWindow;
}
