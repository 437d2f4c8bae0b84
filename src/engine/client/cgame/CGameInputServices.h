#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/event/KeyboardKey.h"

// What the cgame asks of the engine's input: its sixteen buttons, the binding team, release
// commands, bindings and console keys, and key states. Each handler takes the arguments of
// its system call (CGameInputMessages.h) in order and fills the reply, so that
// IPC::HandleMsg can call it as it is. Keys from the module are checked before use: one that
// is not a valid key of its kind becomes {0, 0}. Main thread only.

// A key as the module named it, made valid or {0, 0}: engine key numbers 1 to 356,
// scancodes 1 to 511, characters with ASCII capitals lowered.
[[nodiscard]] Keyboard::Key CL_NormalizeCGameKey(Keyboard::Key key);

// Minor 10: the comma-separated names take the slots in order (an empty entry leaves its slot
// empty); each registers +name and -name; the previous names' commands go first. Names are cut
// to 98 characters; past the sixteenth slot the rest is refused with a warning.
void CL_RegisterCGameButtons(const std::string& names);
// Minor 12.
void CL_CGameSetBindingTeam(int32_t team);
// Minor 13: while a key's "+name" binding runs, makes "-name" run once at the key's release.
void CL_CGameRegisterReleaseCommand();
// Minor 74: per command, the keys whose binding for the team (or the default one when the
// team's slot is unset) is that command, letter case ignored; empty lists for a team outside
// 0 to 3.
void CL_CGameKeysBoundToCommands(
    int32_t team, const std::vector<std::string>& commands, std::vector<std::vector<Keyboard::Key>>& keys);
// Minor 75.
void CL_CGameGetConsoleKeys(std::vector<Keyboard::Key>& keys);
// Minor 76: cl_consoleKeys becomes the valid keys' names.
void CL_CGameSetConsoleKeys(const std::vector<Keyboard::Key>& keys);
// Minor 77: the character the physical key types in the current layout, else on the US one,
// else 0.
void CL_CGameScancodeToChar(int32_t scancode, int32_t& character);
// Minor 78 (SetBindingMsg).
void CL_CGameSetBinding(Keyboard::Key key, int32_t team, const std::string& command);
// Minor 79 is Keyboard::ClearKeyStates itself.
// Minor 80: releases the cgame's sixteen buttons; the engine's stay as they are.
void CL_ReleaseCGameButtons();
// Minor 81: per key, whether it is held; Num Lock's key number answers the lock state. Only
// reads the key table.
void CL_CGameKeyStates(const std::vector<Keyboard::Key>& keys, std::vector<bool>& states);
