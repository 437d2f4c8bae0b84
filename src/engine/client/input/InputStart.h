#pragma once

struct SDL_Window;

// FIXME: stands in for the client's input start until keyboard, mouse and controllers are
// set up for the window: it only records the window it is given.
void IN_Init(void* windowData);
// Forgets the window.
void IN_Shutdown();
// Starts again on the window it has.
void IN_Restart();

// The window the input was last started for; null before and after a stop.
[[nodiscard]] SDL_Window* IN_Window();
