#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/event/Event.h"
#include "engine/core/event/KeyboardKey.h"

// What a key press or release does: the engine's shortcuts, then the graphical console or
// the cgame, then the key's binding as command text. Held keys are counted so that they can
// be released together, and a generation id keeps the releases queued before such a group
// release from acting on the keys pressed after it. Main thread only.
namespace Keyboard {

// The key and time of the press or release whose bound command runs now ({0, 0} and 0
// outside one); "setkeydata" sets it.
struct KeyData {
    Key key;
    int time = 0;
};
[[nodiscard]] const KeyData& CurrentKeyData();

[[nodiscard]] int KeysDownCount();
[[nodiscard]] int KeyGeneration();
[[nodiscard]] int BindingTeamIndex();

// The commands to run when a key is released, in their order; "keyup" runs them once.
using ReleaseCommands = std::unordered_map<Key, std::vector<std::string>, KeyHash>;
[[nodiscard]] ReleaseCommands& GetReleaseCommands();

// Alt+Enter, Alt+Tab (with cl_altTab) and Shift+Escape; true when the key was taken.
bool HandleSpecialKey(Key key);
// Releases every held key through "keyup" lines with the current id and time 0, then draws
// a new id.
void ClearKeyStates();
// The team the cgame reports: sets p_team, picks the bindings' team slot and runs
// teamconfig.cfg whenever the team changed (and on the first call).
void SetBindingTeam(int team);

// Back to the state of a new process (tests).
void ResetKeyStatesForTests();

} // namespace Keyboard

// The event loop's two key events.
void CL_KeyEvent(const Sys::KeyEvent& event);
void CL_ConsoleKeyEvent();
// A key-repeat press: to the console or the cgame, never to a binding.
void CL_RouteKeyPress(Keyboard::Key key);
void CL_KeyReleaseEvent(Keyboard::Key key, int time);

// "setkeydata", which the configuration loader registers before any script runs.
void CL_AddSetKeyDataCommand();
// "keyup", registered with the client's commands.
void CL_AddKeyUpCommand();
