/*
 * Starts, restarts and stops SDL input for the game's window: text input, the mouse mode and, when
 * in_joystick is set, a joystick that may also open as a game controller. The handles and cvar
 * pointers live in the one Input() record. IN_Init needs SDL's video subsystem and stores the
 * window, which IN_Reinit uses to start again; IN_Shutdown clears it, after which IN_Reinit does
 * nothing. Joystick and controller are separate handles, and CloseJoystick releases only the
 * first.
 */
#include "engine/client/input/InputStart.h"

#include <SDL.h>

#include <string>

#include "engine/client/input/MouseMode.h"
#include "engine/client/input/detail/InputState.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"

namespace {

using Client::detail::Input;
using Client::detail::InputState;

const Log::Logger& Logger()
{
    return Log::DefaultLogger();
}

void RegisterCvars(InputState& input)
{
    Cvar_Get("in_keyboardDebug", "0", Cvar::Temporary);
    input.nograb = Cvar_Get("in_nograb", "0", 0);
    input.joystickEnabled = Cvar_Get("in_joystick", "0", Cvar::LegacyLatch);
    input.joystickThreshold = Cvar_Get("in_joystickThreshold", "0.15", 0);
    input.triggerDeadzone = Cvar_Get("in_gameControllerTriggerDeadzone", "0.5", 0);
    input.controllerDebug = Cvar_Get("in_gameControllerDebug", "0", Cvar::Temporary);
}

// The window's state as the frame limiter and the mouse modes read it.
void SetWindowCvars(SDL_Window* window)
{
    const Uint32 flags = SDL_GetWindowFlags(window);
    Cvar_Set("com_unfocused", (flags & SDL_WINDOW_INPUT_FOCUS) ? "0" : "1");
    // Stores the flag bit itself, so a minimized window gives "64" and not "1"; readers must test
    // for non-zero.
    Cvar_Set("com_minimized", std::to_string(flags & SDL_WINDOW_MINIMIZED).c_str());
}

bool StartJoystickSubsystem()
{
    // SDL counts each start of a subsystem. Returning early keeps a restart from adding one that
    // the single quit in IN_ShutdownJoystick would not undo.
    if (SDL_WasInit(SDL_INIT_JOYSTICK))
        return true;
    Logger().Debug("Calling SDL_Init(SDL_INIT_JOYSTICK)...");
    // The controller subsystem loads SDL's mappings, which the controller check needs; it
    // starts the joystick subsystem with it.
    if (SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) != 0) {
        Logger().Warn("SDL_Init(SDL_INIT_JOYSTICK) failed: %s", SDL_GetError());
        return false;
    }
    Logger().Debug("SDL_Init(SDL_INIT_JOYSTICK) passed.");
    return true;
}

// The joystick of in_joystickNo, as a game controller too when SDL has a mapping for it.
void OpenJoystick(InputState& input)
{
    if (!StartJoystickSubsystem())
        return;
    const int count = SDL_NumJoysticks();
    Logger().Debug("%d possible joysticks", count);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_JoystickNameForIndex(i);
        Logger().Debug("[%d] %s", i, name ? name : "<no name found>");
    }
    LegacyCvar* number = Cvar_Get("in_joystickNo", "0", 0);
    // Falls back to the first device. With no devices even 0 is out of range, and the open below
    // then fails and logs the reason.
    if (number->intValue < 0 || number->intValue >= count)
        Cvar_Set("in_joystickNo", "0");
    // Registered only on this path, so a start with in_joystick at 0 does not set the pointer.
    input.joystickUseAnalog = Cvar_Get("in_joystickUseAnalog", "0", 0);

    input.joystick = SDL_JoystickOpen(number->intValue);
    if (!input.joystick) {
        Logger().Debug("No joystick opened: %s.", SDL_GetError());
        return;
    }
    // The same device is opened a second time through the controller interface; the joystick
    // handle stays open beside it.
    if (SDL_IsGameController(number->intValue)) {
        // An earlier start that was not stopped may still hold one.
        if (input.controller)
            SDL_GameControllerClose(input.controller);
        input.controller = SDL_GameControllerOpen(number->intValue);
        if (input.controller)
            Cvar_Set("in_gameControllerAvailable", "1");
    }
    const char* name = SDL_JoystickName(input.joystick);
    Logger().Debug("Joystick %d opened", number->intValue);
    Logger().Debug("Name:    %s", name ? name : "<no name found>");
    Logger().Debug("Axes:    %d", SDL_JoystickNumAxes(input.joystick));
    Logger().Debug("Hats:    %d", SDL_JoystickNumHats(input.joystick));
    Logger().Debug("Buttons: %d", SDL_JoystickNumButtons(input.joystick));
    Logger().Debug("Balls: %d", SDL_JoystickNumBalls(input.joystick));
    Logger().Debug("Use Analog: %s", input.joystickUseAnalog->intValue != 0 ? "Yes" : "No");
    Logger().Debug("Use SDL2 GameController mappings: %s", input.controller ? "Yes" : "No");
}

void CloseJoystick(InputState& input)
{
    if (input.joystick)
        SDL_JoystickClose(input.joystick);
    // Cleared because IN_Reinit closes the joystick and then IN_Init does so again; the second
    // call must find nothing to close.
    input.joystick = nullptr;
    Client::detail::ClearJoystickState();
}

} // namespace

void IN_Init(void* windowData)
{
    // SDL's text input and the window both belong to the video subsystem, so a start without it is
    // a fatal error.
    if (!SDL_WasInit(SDL_INIT_VIDEO))
        Sys::Error("IN_Init called before SDL_Init( SDL_INIT_VIDEO )");
    InputState& input = Input();
    input.window = static_cast<SDL_Window*>(windowData);
    Logger().Debug("------- Input Initialization -------");
    RegisterCvars(input);

    SDL_StartTextInput();
    IN_ChangeMouseMode(2);
    SetWindowCvars(input.window);

    // Comes before the cvar check, so a restart with in_joystick now 0 leaves the old device
    // closed.
    CloseJoystick(input);
    if (input.joystickEnabled->intValue == 0) {
        Logger().Debug("Joystick is not active.");
        if (!input.controller)
            Logger().Debug("Gamepad is not active.");
    } else {
        OpenJoystick(input);
    }
    Logger().Debug("------------------------------------");
}

void IN_Shutdown()
{
    SDL_StopTextInput();
    IN_ChangeMouseMode(2);
    Input().mouseModeForced = true;
    IN_ShutdownJoystick();
    // The window is only forgotten here, not destroyed. The null pointer is what makes a later
    // IN_Reinit return at once.
    Input().window = nullptr;
}

void IN_Reinit()
{
    InputState& input = Input();
    // Before the renderer's first window and after its last there is nothing to start on.
    if (!input.window)
        return;
    if (input.controller)
        SDL_GameControllerClose(input.controller);
    // Cleared before IN_Init, which otherwise would take the closed controller for an open one.
    // The subsystem itself keeps running across a restart.
    input.controller = nullptr;
    CloseJoystick(input);
    IN_Init(input.window);
}

void IN_ShutdownJoystick()
{
    InputState& input = Input();
    if (input.controller)
        SDL_GameControllerClose(input.controller);
    input.controller = nullptr;
    CloseJoystick(input);
    // Both handles are closed by now, as they must be before SDL shuts down the subsystem that
    // owns them. The check skips the quit when no joystick was ever started.
    if (SDL_WasInit(SDL_INIT_JOYSTICK))
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

SDL_Window* IN_Window()
{
    // Null before the first IN_Init and after IN_Shutdown.
    return Input().window;
}
