#pragma once

struct SDL_Window;

// The input's start and stop, which the renderer calls through its import table once its
// window exists and before the window goes. Main thread only.

// Starts text input, the system cursor (mouse mode 2) and, with in_joystick set, the
// joystick in_joystickNo (as a game controller when SDL maps it) for the SDL window, and
// registers the input's cvars. Fatal when SDL's video is not initialised; a joystick that
// cannot be had leaves the input running without one.
void IN_Init(void* windowData);
// Stops text input, gives the system cursor back, closes the joystick and forgets the window.
void IN_Shutdown();
// Closes the joystick and the controller and starts the input again on the window it has
// ("in_restart"); nothing without a window.
void IN_Reinit();
// Closes the controller and the joystick and stops SDL's joystick subsystem when it runs.
void IN_ShutdownJoystick();

// The window the input was last started for; null before and after a stop.
[[nodiscard]] SDL_Window* IN_Window();
