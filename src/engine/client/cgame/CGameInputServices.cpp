/*
 * Carries out the cgame's input requests on the engine's command registry, key table and cvars.
 * Keys that arrive in a request to bind, to set the console keys or to read key states first pass
 * through CL_NormalizeCGameKey, so the key table sees one form of each key. Button names live in
 * Client::CGameButtonNames(), each stored with its '+'. Registration reads that list to remove the
 * old commands, then refills it, so the list is also the record of what the next registration has
 * to undo.
 */
#include "engine/client/cgame/CGameInputServices.h"

#include <cctype>
#include <string_view>

#include "engine/client/input/Buttons.h"
#include "engine/client/input/KeyBindings.h"
#include "engine/client/input/KeyNames.h"
#include "engine/client/input/KeyStates.h"
#include "engine/client/input/detail/SdlKeyboard.h"
#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/NameKey.h"

namespace {

using Keyboard::Key;

// Counted without the sign: a slot therefore holds up to 99 characters.
constexpr size_t kMaxButtonNameLength = 98;
constexpr int kMaxKeyNumber = 356;
constexpr int kMaxScancode = 511;
constexpr Key kNumLockKey { Key::KEYNUM, 175 };
constexpr int kNumLockModifier = 0x1000;

// A module may take an engine button's name for a slot of its own; its commands are the
// engine's own again afterwards, not gone.
bool IsEngineButtonName(std::string_view name)
{
    std::string lower(name);
    // The cast to unsigned char matters because std::tolower is undefined for negative values,
    // which bytes above 0x7F can be.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return Client::EngineButtonRecord(lower) >= 0;
}

void RemoveButtonCommands()
{
    for (std::string& name : Client::CGameButtonNames()) {
        if (name.empty())
            continue;
        const std::string bare = name.substr(1);
        // Removing an engine button's commands here would leave that button without any, since
        // nothing in this function adds them back.
        if (!IsEngineButtonName(bare)) {
            Cmd_RemoveCommand(name.c_str());
            Cmd_RemoveCommand(("-" + bare).c_str());
        }
        name.clear();
    }
}

} // namespace

Key CL_NormalizeCGameKey(Key key)
{
    switch (key.kind) {
    case Key::KEYNUM:
        if (key.id >= 1 && key.id <= kMaxKeyNumber)
            return key;
        return {};
    case Key::SCANCODE:
        if (key.id >= 1 && key.id <= kMaxScancode)
            return key;
        return {};
    case Key::CHARACTER:
        if (!Keyboard::IsCharacterId(key.id))
            return {};
        // 'Q' (81) becomes 'q' (113), so both cases reach the same key table entry.
        if (key.id >= 'A' && key.id <= 'Z')
            key.id += 'a' - 'A';
        return key;
    default:
        return {};
    }
}

void CL_RegisterCGameButtons(const std::string& names)
{
    // The old commands go first: removed after the new ones were added, a name found in both lists
    // would lose its commands.
    RemoveButtonCommands();
    auto& slots = Client::CGameButtonNames();
    // The names become command names, which end at a NUL: so does the list.
    const std::string_view text = names.c_str();
    size_t at = 0;
    for (size_t slot = 0;; ++slot) {
        // Tested before an entry is read, so a list of exactly sixteen names returns at its
        // missing comma and never gets here.
        if (slot == slots.size()) {
            Log::DefaultLogger().Warn("cgame: some button commands left unregistered (\"%s\")", text.substr(at));
            return;
        }
        const size_t comma = text.find(',', at);
        const std::string_view entry = text.substr(at, comma == std::string_view::npos ? text.npos : comma - at);
        // An empty entry, also the last one, names no button: it gets no "+" and "-" of its own.
        if (!entry.empty()) {
            const std::string name(entry.substr(0, kMaxButtonNameLength));
            Cmd_AddCommand(("-" + name).c_str(), &Client::CL_ButtonCmd);
            Cmd_AddCommand(("+" + name).c_str(), &Client::CL_ButtonCmd);
            slots[slot] = "+" + name;
        }
        if (comma == std::string_view::npos)
            return;
        // After a trailing comma this equals text.size(), which find and substr both accept; the
        // next round sees one empty entry.
        at = comma + 1;
    }
}

void CL_CGameSetBindingTeam(int32_t team)
{
    Keyboard::SetBindingTeam(team);
}

void CL_CGameRegisterReleaseCommand()
{
    const Key key = Keyboard::CurrentKeyData().key;
    const std::string_view command = Cmd_Argv(0);
    if (!key.IsValid() || !command.starts_with('+'))
        return;
    Keyboard::GetReleaseCommands()[key].push_back("-" + std::string(command.substr(1)));
}

void CL_CGameKeysBoundToCommands(
    int32_t team, const std::vector<std::string>& commands, std::vector<std::vector<Key>>& keys)
{
    // Sized before the team check, so a refused team still gets one empty list per command.
    keys.assign(commands.size(), {});
    if (team < 0 || team >= Keyboard::kNumTeams)
        return;
    for (const auto& [key, entry] : Keyboard::GetKeyTable()) {
        // A team's own binding hides the default: with "+attack" for team 2 and "+use" in slot 0,
        // team 2 finds the key under "+attack" alone.
        const auto& binding = entry.bindings[static_cast<size_t>(team)] ? entry.bindings[static_cast<size_t>(team)]
                                                                        : entry.bindings[0];
        if (!binding)
            continue;
        // There is no early exit, so a command asked for twice gets the key in both lists.
        for (size_t i = 0; i < commands.size(); ++i) {
            if (Str::IsIEqual(*binding, commands[i]))
                keys[i].push_back(key);
        }
    }
}

void CL_CGameGetConsoleKeys(std::vector<Key>& keys)
{
    keys = Keyboard::GetConsoleKeys();
}

void CL_CGameSetConsoleKeys(const std::vector<Key>& keys)
{
    std::string text;
    for (Key key : keys) {
        key = CL_NormalizeCGameKey(key);
        if (!key.IsBindable())
            continue;
        if (!text.empty())
            text += ' ';
        text += Cmd::Escape(Keyboard::KeyToString(key));
    }
    Cvar::SetValue("cl_consoleKeys", text);
}

void CL_CGameScancodeToChar(int32_t scancode, int32_t& character)
{
    const int code = Keyboard::detail::GetSdlKeyboard().keyFromScancode(scancode);
    // Control codes and values past the last Unicode code point, such as 0x4000003A, are not
    // characters and fall through to the US layout.
    if (code >= 0x20 && code <= 0x10FFFF) {
        character = code;
        return;
    }
    character = static_cast<unsigned char>(Keyboard::ScancodeToChar(scancode));
}

void CL_CGameSetBinding(Key key, int32_t team, const std::string& command)
{
    key = CL_NormalizeCGameKey(key);
    if (!key.IsBindable()) {
        Log::DefaultLogger().Warn("Invalid key in SetBindingMsg");
        return;
    }
    Keyboard::SetBinding(key, team, command);
}

void CL_ReleaseCGameButtons()
{
    auto& buttons = Client::Buttons();
    for (int record = Client::kEngineButtons; record < Client::kButtonRecords; ++record) {
        buttons[static_cast<size_t>(record)].active = false;
        buttons[static_cast<size_t>(record)].pressed = false;
    }
}

void CL_CGameKeyStates(const std::vector<Key>& keys, std::vector<bool>& states)
{
    states.clear();
    states.reserve(keys.size());
    const Keyboard::KeyTable& table = Keyboard::GetKeyTable();
    for (Key key : keys) {
        key = CL_NormalizeCGameKey(key);
        // Answered before the table lookup, because the lock can be on while its key is up.
        if (key == kNumLockKey) {
            states.push_back((Keyboard::detail::GetSdlKeyboard().modState() & kNumLockModifier) != 0);
            continue;
        }
        // Looked up, never added: the module's questions do not grow the table.
        const auto entry = key.IsBindable() ? table.find(key) : table.end();
        states.push_back(entry != table.end() && entry->second.down);
    }
}
