/*
 * Keeps the command text bound to each key for each team, and moves it between the bind commands,
 * the config file and the command buffer. SetBinding fills the table and raises a flag; the config
 * code, given two callbacks while statics are initialised, can take that flag and have the table
 * written out as commands. Bind lines that come before SDL's video wait in a list until
 * BufferDeferredBindings passes them on. The console keys are a separate list, parsed from their
 * cvar and cached.
 */
#include "engine/client/input/KeyBindings.h"

#include <algorithm>
#include <utility>

#include "engine/client/input/KeyNames.h"
#include "engine/client/input/detail/SdlKeyboard.h"
#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/string/Format.h"
#include "engine/core/string/String.h"
#include "engine/core/string/Tokenizer.h"
#include "engine/filesystem/ConfigFiles.h"
#include "engine/filesystem/LegacyFiles.h"

namespace Keyboard {

namespace {

// The position is the team number. The first letters differ, so one letter is enough for
// ParseTeam.
constexpr std::string_view kTeamNames[kNumTeams] = { "default", "aliens", "humans", "spectators" };

bool bindingsChanged = false;

// A static inside the function, so the list exists at its first use, whatever the order of static
// initialisation.
std::vector<std::string>& DeferredLines()
{
    static std::vector<std::string> lines;
    return lines;
}

Cvar::Modified<Cvar::Cvar<std::string>> cl_consoleKeys(
    "cl_consoleKeys", "Keys to open or close the console", Cvar::Archive, "hw:`");

[[maybe_unused]] const bool writerRegistered
    = (SetKeyBindingsWriter({ &WriteBindings, &TakeBindingsChanged }), true);

} // namespace

std::string_view TeamName(int team)
{
    return team >= 0 && team < kNumTeams ? kTeamNames[team] : std::string_view();
}

// A number is tried first and decides alone: "2" is 2, and "7" gives -1 without a look at the
// names. "spec" gives 3.
int ParseTeam(std::string_view text)
{
    // Empty text would be a prefix of every name and so match "default".
    if (text.empty())
        return -1;
    if (int number = 0; Str::ParseInt(number, text))
        return number >= 0 && number < kNumTeams ? number : -1;
    for (int team = 0; team < kNumTeams; ++team) {
        if (Str::IsIPrefix(text, kTeamNames[team]))
            return team;
    }
    return -1;
}

KeyTable& GetKeyTable()
{
    static KeyTable table;
    return table;
}

void SetBinding(Key key, int team, std::string text)
{
    if (!key.IsBindable())
        return;
    // Indexing creates the key's entry, even when the call only clears.
    auto& slots = GetKeyTable()[key].bindings;
    int slot = team;
    if (team == -1) {
        for (int t = kNumTeams - 1; t >= 1; --t)
            slots[static_cast<size_t>(t)].reset();
        slot = 0;
    } else if (team < 0) {
        slot = 0;
    } else if (team >= kNumTeams) {
        slot = kNumTeams - 1;
    }
    // Empty text becomes no value instead of an empty string, which lets GetBinding fall back to
    // the default slot.
    if (text.empty())
        slots[static_cast<size_t>(slot)].reset();
    else
        slots[static_cast<size_t>(slot)] = std::move(text);
    bindingsChanged = true;
}

std::optional<std::string> GetBinding(Key key, unsigned team, bool useDefault)
{
    if (!key.IsBindable() || team >= kNumTeams)
        return {};
    const KeyTable& table = GetKeyTable();
    // find, unlike indexing, adds no entry for a key that was merely asked about.
    auto it = table.find(key);
    if (it == table.end())
        return {};
    const auto& slots = it->second.bindings;
    if (!slots[team] && useDefault)
        return slots[0];
    return slots[team];
}

void ClearBindings()
{
    for (auto& [key, entry] : GetKeyTable())
        entry.bindings = {};
}

void WriteBindings(int handle)
{
    // Comes first, so that running the file also drops bindings it does not list.
    FS_Printf(handle, "%s", "unbindall\n");
    std::vector<std::string> lines;
    for (const auto& [key, entry] : GetKeyTable()) {
        const std::string name = Cmd::Escape(KeyToString(key));
        for (int team = 0; team < kNumTeams; ++team) {
            const auto& binding = entry.bindings[static_cast<size_t>(team)];
            if (!binding)
                continue;
            if (team == 0)
                lines.push_back(Str::Format("bind       %s %s\n", name, Cmd::Escape(*binding)));
            else
                lines.push_back(Str::Format("teambind %d %s %s\n", team, name, Cmd::Escape(*binding)));
        }
    }
    // The hash map's order is arbitrary; sorting gives the same bindings the same file each time,
    // with "bind" lines ahead of "teambind" ones.
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines)
        FS_Printf(handle, "%s", line);
}

bool TakeBindingsChanged()
{
    return std::exchange(bindingsChanged, false);
}

bool AreBindingsDeferred()
{
    return !detail::GetSdlKeyboard().isVideoUp();
}

void DeferBindingCommand(std::string commandLine)
{
    DeferredLines().push_back(std::move(commandLine));
}

void BufferDeferredBindings()
{
    std::vector<std::string>& lines = DeferredLines();
    if (lines.empty() || AreBindingsDeferred())
        return;
    // The list is emptied before its lines are passed on, so each is buffered once and in order.
    for (const std::string& line : std::exchange(lines, {}))
        Cmd::BufferCommandText(line, false);
}

const std::vector<Key>& GetConsoleKeys()
{
    static std::vector<Key> keys;
    // Holds a value only after the cvar changed; otherwise the cached keys are returned. The
    // reference stays valid, but a later change rewrites its contents.
    auto value = cl_consoleKeys.GetModifiedValue();
    if (!value)
        return keys;
    keys.clear();
    const char* text = value->c_str();
    for (;;) {
        std::string_view token = COM_ParseEscaped(&text, true);
        if (token.empty())
            break;
        Key key = StringToKey(token);
        if (key.IsBindable())
            keys.push_back(key);
    }
    return keys;
}

} // namespace Keyboard
