/*
 * Keeps the window given to IN_Init, untyped, for IN_Window to return.
 */
#include "engine/client/InputStart.h"

namespace {

SDL_Window* inputWindow = nullptr;

} // namespace

void IN_Init(void* windowData)
{
    inputWindow = static_cast<SDL_Window*>(windowData);
}

SDL_Window* IN_Window()
{
    return inputWindow;
}
