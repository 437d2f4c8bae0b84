#include "engine/client/input/SdlInput.h"

#include <SDL.h>

#include "engine/core/cmd/CmdBuffer.h"

void IN_HandleSDLEvents()
{
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        return;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (event.type == SDL_QUIT)
            Cmd::ExecuteCommand("quit Closed window");
    }
}
