#pragma once

#include <array>
#include <cstdint>

#include <SDL.h>

struct LegacyCvar;

// The one input state that the input's start, its mouse modes, its event pump and its
// joystick polling share. Main thread only.
namespace Client::detail {

inline constexpr int kMaxJoystickButtons = 32;
inline constexpr int kMaxControllerButtons = 17;
inline constexpr int kMaxJoystickHats = 4;
inline constexpr int kMaxJoystickAxes = 16;

struct InputState {
    SDL_Window* window = nullptr;
    // 0 relative motion (hidden and grabbed), 1 positions under a hidden cursor, 2 positions
    // under the system cursor.
    int mouseMode = 2;
    // The next change acts even when the mode asked for is the current one.
    bool mouseModeForced = true;
    bool focusSent = false;
    // Key, motion and button events wait out the frame in which a cgame started.
    bool dropUntilFrameEnd = false;
    SDL_Joystick* joystick = nullptr;
    SDL_GameController* controller = nullptr;
    // One byte a joystick or controller button: pressed or not.
    std::array<uint8_t, kMaxJoystickButtons> buttons {};
    // The hats' last values, one byte each.
    std::array<uint8_t, kMaxJoystickHats> hats {};
    // The last analog value sent per joystick axis.
    std::array<int, kMaxJoystickAxes> axes {};
    // Bits 2i and 2i + 1: joystick axis i past the threshold below and above; for a
    // controller, bit (1 << SDL axis) of each pressed trigger.
    uint32_t axisBits = 0;
    // The cvars IN_Init registers; null before it.
    const LegacyCvar* nograb = nullptr;
    const LegacyCvar* joystickEnabled = nullptr;
    const LegacyCvar* joystickThreshold = nullptr;
    const LegacyCvar* triggerDeadzone = nullptr;
    const LegacyCvar* controllerDebug = nullptr;
    const LegacyCvar* joystickUseAnalog = nullptr;
};

[[nodiscard]] InputState& Input();

// The cvar's value, 0 while it is not registered.
[[nodiscard]] float CvarValue(const LegacyCvar* cvar);

// Controller buttons, sticks and triggers, or the joystick's balls, buttons, hats and axes,
// as events for the engine.
void PollJoystick();
void ClearJoystickState();

} // namespace Client::detail
