#pragma once

// What the renderer calls of its client, filled by the client before the renderer starts.
struct refimport_t {
    // Starts the client's input for the renderer's window (an SDL_Window).
    void (*IN_Init)(void* windowData) = nullptr;
};

extern refimport_t ri;
