#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/core/event/KeyboardKey.h"

// The key table: each key's bindings (a default one and one per player team) and its held
// flag, the bindings' write-back to keybindings.cfg, the bind commands that SDL's video was
// not up for yet, and the console keys. Main thread only.
namespace Keyboard {

inline constexpr int kNumTeams = 4;

// Team 0 is "default", then "aliens", "humans" and "spectators".
[[nodiscard]] std::string_view TeamName(int team);
// A team 0..3 from its number or a prefix of its name (letter case ignored); -1 otherwise.
[[nodiscard]] int ParseTeam(std::string_view text);

struct KeyEntry {
    bool down = false;
    std::array<std::optional<std::string>, kNumTeams> bindings;
};

// Entries appear on first write and stay; the order of iteration is that of the hash map.
using KeyTable = std::unordered_map<Key, KeyEntry, KeyHash>;
[[nodiscard]] KeyTable& GetKeyTable();

// Sets or, with an empty text, clears a binding, and marks the bindings changed. Team -1
// clears the three team slots and acts on the default slot; other negative teams act on the
// default slot, teams above 3 on slot 3. Keys of kinds other than 1 to 3 are ignored.
void SetBinding(Key key, int team, std::string text);
// The binding of the team's slot, falling back to the default slot when asked; nothing for
// a team above 3, a key that cannot be bound or one never written.
[[nodiscard]] std::optional<std::string> GetBinding(Key key, unsigned team, bool useDefault);
// Resets every binding without marking a change (the client's shut-down).
void ClearBindings();

// keybindings.cfg after its header: "unbindall", then one sorted line per binding.
void WriteBindings(int handle);
// True once after a binding changed since the last call.
[[nodiscard]] bool TakeBindingsChanged();

// Binding commands that arrived before SDL's video subsystem was up: key names of one
// character follow the keyboard layout, which only the video knows. They keep their order.
[[nodiscard]] bool AreBindingsDeferred();
void DeferBindingCommand(std::string commandLine);
// Once the video runs: appends the deferred lines to the command buffer, without cvar
// substitution, and forgets them. The frame calls it before it runs the buffer.
void BufferDeferredBindings();

// cl_consoleKeys as keys, parsed again only after the cvar changed; names that are not keys
// are left out.
[[nodiscard]] const std::vector<Key>& GetConsoleKeys();

} // namespace Keyboard
