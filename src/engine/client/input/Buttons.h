#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/event/KeyboardKey.h"

// The held buttons that bound +name/-name commands drive, and how long each was held in a
// frame. Records 0 to 12 are the engine's own buttons, 13 to 28 the cgame's sixteen slots.
// Main thread only.
namespace Client {

inline constexpr int kEngineButtons = 13;
inline constexpr int kCGameButtonSlots = 16;
inline constexpr int kButtonRecords = kEngineButtons + kCGameButtonSlots;

struct ButtonState {
    // The keys holding the button; a slot whose key is not valid is free.
    std::array<Keyboard::Key, 2> keys {};
    int32_t downTime = 0;
    int32_t msec = 0;
    bool active = false;
    // Set by every activation, cleared by the user command builder.
    bool pressed = false;
};

[[nodiscard]] std::array<ButtonState, kButtonRecords>& Buttons();
// The cgame's button names, each with its leading '+'; an empty one is unregistered.
[[nodiscard]] std::array<std::string, kCGameButtonSlots>& CGameButtonNames();

// The record of an engine button by its name without the sign; -1 for no such button.
[[nodiscard]] int EngineButtonRecord(std::string_view name);
// The engine buttons' names in the order that "keyup" releases them.
[[nodiscard]] std::string_view EngineButtonName(size_t tableIndex);

// The length in milliseconds of the command being built, at most 200; the user command
// builder sets it, and a release without a time counts half of it.
void CL_SetButtonFrameLength(int msec);
// The part of the current frame that the button was held, 0 to 1, and starts the next
// frame's count.
[[nodiscard]] float CL_ButtonHeldFraction(ButtonState& button);

// Every "+name" and "-name" command: the command's name picks a cgame slot, else an engine
// button. Without arguments the current key data holds or releases it; with any argument
// (typed at the console) "+name" holds it with no key and "-name" releases it whatever holds it.
void CL_ButtonCmd();

// The thirteen "+name" and "-name" pairs and "centerview".
void CL_AddButtonCommands();
void CL_RemoveButtonCommands();

} // namespace Client
