/*
 * Turns key events into engine actions and command text. A press first sets the key's down flag,
 * then goes to the shortcuts, the console, the cgame and finally its binding, stopping at the
 * first stage that takes it; a release always queues a "keyup" line. Those lines act later, when
 * the command buffer runs, so each carries the key, time and generation id it was queued with. The
 * static state holds the count, id, key data and release commands, while the down flags live in
 * the key table, and the code here changes flag and count together.
 */
#include "engine/client/input/KeyStates.h"

#include <charconv>
#include <cstdlib>
#include <optional>

#include "engine/client/records/ClientRecords.h"
#include "engine/client/input/Buttons.h"
#include "engine/client/input/KeyBindings.h"
#include "engine/client/input/KeyNames.h"
#include "engine/client/console/GraphicalConsole.h"
#include "engine/client/input/CGameInput.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/Color.h"
#include "engine/core/string/Format.h"
#include "engine/renderer/records/RendererSettings.h"

namespace Keyboard {

namespace {

constexpr int kKeyTab = 9;
constexpr int kKeyEnter = 13;
constexpr int kKeyEscape = 27;
constexpr int kKeyAlt = 136;
constexpr int kKeyShift = 138;
// Team numbers outside 1 to 3 use this slot too.
constexpr int kDefaultTeamIndex = 3;

struct KeyStates {
    int downCount = 0;
    // Compared by "setkeydata" with the id in the queued line; a line from before the last group
    // release no longer matches.
    int generation = 0;
    KeyData current;
    int bindingTeamIndex = kDefaultTeamIndex;
    // Lets the first SetBindingTeam call act even when p_team already holds that number, as it
    // does for team 0 at startup.
    bool firstTeamCall = true;
    ReleaseCommands releaseCommands;
};

KeyStates& States()
{
    static KeyStates states;
    return states;
}

Cvar::Cvar<int> p_team("p_team", "team number of your team", Cvar::ReadOnly, 0);

bool IsHeld(int keynum)
{
    // Looks up with find, since indexing would add an entry for a key that was merely asked about.
    const KeyTable& table = GetKeyTable();
    auto entry = table.find(Key { Key::KEYNUM, keynum });
    return entry != table.end() && entry->second.down;
}

bool IsConsoleOpen()
{
    return (Client::Static().inputOwners & Client::kCatchConsole) != 0;
}

void ToggleConsole()
{
    if (Client::GraphicalConsole().toggle)
        Client::GraphicalConsole().toggle();
}

void ConsoleHandleKey(Key key)
{
    if (Client::GraphicalConsole().handleKey)
        Client::GraphicalConsole().handleKey(key);
}

// No module, nobody takes the key.
bool SendKeyToCGame(Key key, bool repeat)
{
    const auto& keyPress = Client::CGameInput().keyPress;
    return keyPress && keyPress(key, repeat);
}

void MarkDown(Key key)
{
    if (!key.IsValid())
        return;
    KeyEntry& entry = GetKeyTable()[key];
    // A second press without a release between them must not count twice, or the count would never
    // return to zero.
    if (entry.down)
        return;
    entry.down = true;
    States().downCount++;
}

// For a key printed as "char:a" and bound to "+forward", pressed at 1000 in generation 0, the
// buffer receives "setkeydata 0 char:a 1000", then "+forward", then a bare "setkeydata". An
// unbound key queues nothing.
void RunBinding(Key key, int time)
{
    if (!key.IsValid())
        return;
    std::optional<std::string> binding = GetBinding(key, static_cast<unsigned>(States().bindingTeamIndex), true);
    if (!binding)
        return;
    // The binding runs with its key's data, which is cleared right after it.
    Cmd::BufferCommandText(Str::Format("setkeydata %d %s %u\n%s", States().generation, Cmd::Escape(KeyToString(key)),
                               static_cast<unsigned>(time), *binding),
        true);
    Cmd::BufferCommandText("setkeydata", false);
}

// Takes the text only as a whole: "12x", an empty text and a number too large for int all give
// nullopt.
std::optional<int> ParseDecimal(const std::string& text)
{
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

void SetKeyDataCmd()
{
    KeyStates& states = States();
    // The count of 4 includes the command's own name. An id that does not parse is nullopt, which
    // equals no number, so it ends in the clearing below like a stale one.
    if (Cmd_Argc() == 4 && ParseDecimal(Cmd_Argv(1)) == states.generation) {
        states.current.key = StringToKey(Cmd_Argv(2));
        states.current.time = std::atoi(Cmd_Argv(3));
        return;
    }
    states.current = {};
}

// The cgame's slots, then the engine's buttons in their order, each by its "-name" text.
std::vector<std::string> ButtonsHeldBy(Key key)
{
    std::vector<std::string> names;
    const auto& buttons = Client::Buttons();
    // A button remembers up to two keys, and an empty place holds an invalid key. The caller must
    // pass a valid key, or every button with a free place would match.
    const auto holds = [key](const Client::ButtonState& button) { return button.keys[0] == key || button.keys[1] == key; };
    const auto& slotNames = Client::CGameButtonNames();
    for (size_t slot = 0; slot < slotNames.size(); ++slot) {
        // The cgame's slots follow the engine's buttons in the array. The test for an empty name
        // also protects substr(1), which throws on an empty string; it drops the leading "+", so
        // "+attack" becomes "-attack".
        if (!slotNames[slot].empty() && holds(buttons[static_cast<size_t>(Client::kEngineButtons) + slot]))
            names.push_back("-" + slotNames[slot].substr(1));
    }
    for (size_t index = 0; index < static_cast<size_t>(Client::kEngineButtons); ++index) {
        std::string_view name = Client::EngineButtonName(index);
        // The order of the names is not the order of the records, so the record is looked up by
        // name.
        if (holds(buttons[static_cast<size_t>(Client::EngineButtonRecord(name))]))
            names.push_back(Str::Format("-%s", name));
    }
    return names;
}

// The id is not checked here but handed on to "setkeydata". With a stale id that command clears
// the key data, so the button commands run without a key and free the button from whatever holds
// it.
void KeyUpCmd()
{
    const Key key = StringToKey(Cmd_Argv(2));
    if (!key.IsValid())
        return;
    const int id = std::atoi(Cmd_Argv(1));
    const int time = std::atoi(Cmd_Argv(3));
    const std::string keyText = Cmd::Escape(KeyToString(key));
    // Collected before the first command runs, because each release changes the keys the buttons
    // remember.
    const std::vector<std::string> released = ButtonsHeldBy(key);
    for (size_t i = 0; i < released.size(); ++i) {
        if (i == 0)
            Cmd::ExecuteCommand(Str::Format("setkeydata %u %s %d", static_cast<unsigned>(id), keyText, time));
        Cmd::ExecuteCommand(released[i]);
    }
    if (!released.empty())
        Cmd::ExecuteCommand("setkeydata");
    ReleaseCommands& commands = States().releaseCommands;
    auto pending = commands.find(key);
    if (pending == commands.end())
        return;
    // Taken out first: a release command may register others for the key.
    std::vector<std::string> texts = std::move(pending->second);
    commands.erase(pending);
    for (const std::string& text : texts)
        Cmd::ExecuteCommand(text);
}

} // namespace

const KeyData& CurrentKeyData()
{
    return States().current;
}

int KeysDownCount()
{
    return States().downCount;
}

int KeyGeneration()
{
    return States().generation;
}

int BindingTeamIndex()
{
    return States().bindingTeamIndex;
}

ReleaseCommands& GetReleaseCommands()
{
    return States().releaseCommands;
}

// Reads the modifiers from the key table, so the press must have been marked down before this is
// called.
bool HandleSpecialKey(Key key)
{
    if (key.kind != Key::KEYNUM)
        return false;
    if (key.id == kKeyEnter && IsHeld(kKeyAlt)) {
        r_fullscreen.Set(!r_fullscreen.Get());
        return true;
    }
    if (key.id == kKeyTab && IsHeld(kKeyAlt) && Cvar_VariableValue("cl_altTab") != 0.0f) {
        // Queues the releases ahead of "minimize", so they run first.
        ClearKeyStates();
        Cmd::BufferCommandText("minimize");
        return true;
    }
    if (key.id == kKeyEscape && IsHeld(kKeyShift)) {
        ToggleConsole();
        ClearKeyStates();
        return true;
    }
    return false;
}

void ClearKeyStates()
{
    KeyStates& states = States();
    // Can be set outright, since the loop clears every flag that is still set.
    states.downCount = 0;
    for (auto& [key, entry] : GetKeyTable()) {
        if (!entry.down)
            continue;
        entry.down = false;
        Cmd::BufferCommandText(Str::Format("keyup %d %s 0", states.generation, Cmd::Escape(KeyToString(key))));
    }
    // The same id again would let the lines just queued act on keys pressed after them.
    const int old = states.generation;
    // rand may return the current id; with id 7 and a draw of 7, it draws again.
    do
        states.generation = std::rand();
    while (states.generation == old);
}

void SetBindingTeam(int team)
{
    KeyStates& states = States();
    // Compares the team, not the slot: going from 7 to -1 keeps slot 3 but still runs the script.
    if (team == p_team.Get() && !states.firstTeamCall)
        return;
    states.firstTeamCall = false;
    // Forced because p_team is read-only to ordinary sets.
    Cvar::SetValueForce("p_team", std::to_string(team));
    const int index = team >= 1 && team <= 3 ? team : kDefaultTeamIndex;
    if (index != states.bindingTeamIndex)
        Log::DefaultLogger().Debug("%sSetting binding team index to %d", Color::ToString({ 0, 1, 0, 1 }), index);
    states.bindingTeamIndex = index;
    Cmd::BufferCommandText("exec -f teamconfig.cfg");
}

void ResetKeyStatesForTests()
{
    States() = {};
    // The table's entries stay; only their flags are cleared.
    for (auto& [key, entry] : GetKeyTable())
        entry.down = false;
    Client::Buttons() = {};
    Client::CGameButtonNames() = {};
}

} // namespace Keyboard

void CL_KeyEvent(const Sys::KeyEvent& event)
{
    using Keyboard::Key;
    const Key keys[] = { event.key, event.secondKey };
    if (!event.down) {
        for (Key key : keys)
            CL_KeyReleaseEvent(key, event.time);
        return;
    }
    // Repeats leave before marking and shortcuts, so holding Alt+Enter switches fullscreen once.
    if (event.repeat) {
        for (Key key : keys)
            CL_RouteKeyPress(key);
        return;
    }
    // Both keys are marked before the shortcuts look, as those read held modifiers from the table.
    for (Key key : keys)
        Keyboard::MarkDown(key);
    if (Keyboard::HandleSpecialKey(event.key) || Keyboard::HandleSpecialKey(event.secondKey))
        return;
    if (Keyboard::IsConsoleOpen()) {
        for (Key key : keys)
            Keyboard::ConsoleHandleKey(key);
        return;
    }
    // Both keys go to the cgame, even when it takes the first.
    const bool firstTaken = event.key.IsValid() && Keyboard::SendKeyToCGame(event.key, false);
    const bool secondTaken = event.secondKey.IsValid() && Keyboard::SendKeyToCGame(event.secondKey, false);
    // While the user interface owns the input, or without a connection, the cgame still sees the
    // press but no binding runs.
    if (firstTaken || secondTaken || (Client::Static().inputOwners & Client::kCatchUserInterface)
        || Client::Static().state == Client::ConnState::Disconnected)
        return;
    for (Key key : keys)
        Keyboard::RunBinding(key, event.time);
}

void CL_ConsoleKeyEvent()
{
    Keyboard::ToggleConsole();
    Keyboard::ClearKeyStates();
}

void CL_RouteKeyPress(Keyboard::Key key)
{
    if (!key.IsValid())
        return;
    if (Keyboard::IsConsoleOpen())
        Keyboard::ConsoleHandleKey(key);
    else
        Keyboard::SendKeyToCGame(key, true);
}

void CL_KeyReleaseEvent(Keyboard::Key key, int time)
{
    if (!key.IsValid())
        return;
    Keyboard::KeyTable& table = Keyboard::GetKeyTable();
    auto entry = table.find(key);
    // Only a key marked down lowers the count. The "keyup" below is queued either way, so a key
    // already let go by a group release sends a second line, with the new id.
    if (entry != table.end() && entry->second.down) {
        entry->second.down = false;
        Keyboard::States().downCount--;
    }
    Cmd::BufferCommandText(Str::Format("keyup %d %s %u", Keyboard::States().generation,
        Cmd::Escape(Keyboard::KeyToString(key)), static_cast<unsigned>(time)));
    const auto& keyRelease = Client::CGameInput().keyRelease;
    // With the console open the cgame is not told of the release, though the "keyup" line is still
    // queued.
    if (!Keyboard::IsConsoleOpen() && keyRelease)
        keyRelease(key);
}

void CL_AddSetKeyDataCommand()
{
    Cmd_AddCommand("setkeydata", &Keyboard::SetKeyDataCmd);
}

void CL_AddKeyUpCommand()
{
    Cmd_AddCommand("keyup", &Keyboard::KeyUpCmd);
}
