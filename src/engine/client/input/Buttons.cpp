/*
 * Turns "+name" and "-name" commands into held-button records and reports how much of a frame each
 * button was held. A command finds its record through the cgame's names, then the engine table; a
 * press stores the key and a start time, and a timed key release banks the elapsed milliseconds in
 * msec. CL_ButtonHeldFraction later drains msec, adds the running span of a button still down and
 * divides by the length set with CL_SetButtonFrameLength.
 */
#include "engine/client/input/Buttons.h"

#include <algorithm>
#include <cstring>

#include "engine/client/records/ClientRecords.h"
#include "engine/client/input/KeyStates.h"
#include "engine/network/protocol/PlayerStateLayout.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Format.h"
#include "engine/server/records/ApplicationSeams.h"

namespace Client {

namespace {

// The record is an index into Buttons(), not the row's place in the table: "moveup" is row 0 but
// record 10.
struct EngineButton {
    const char* name;
    int record;
};

// "keyup" releases them in this order.
constexpr EngineButton kEngineButtonTable[kEngineButtons] = {
    { "moveup", 10 }, { "movedown", 11 }, { "left", 0 }, { "right", 1 }, { "forward", 2 },
    { "back", 3 }, { "lookup", 4 }, { "lookdown", 5 }, { "strafe", 8 }, { "moveleft", 6 },
    { "moveright", 7 }, { "speed", 9 }, { "mlook", 12 },
};

int frameLength = 0;

// A cgame slot first, so that a module may take over an engine button's name.
ButtonState* FindButton(const char* commandName)
{
    const auto& names = CGameButtonNames();
    for (size_t slot = 0; slot < names.size(); ++slot) {
        // Both sides skip their sign, so a stored "+zoom" answers "+zoom" and "-zoom" alike. The
        // two emptiness checks keep the + 1 inside each string.
        if (!names[slot].empty() && commandName[0] && !Zk_stricmp(names[slot].c_str() + 1, commandName + 1))
            return &Buttons()[static_cast<size_t>(kEngineButtons) + slot];
    }
    int record = commandName[0] ? EngineButtonRecord(commandName + 1) : -1;
    return record < 0 ? nullptr : &Buttons()[static_cast<size_t>(record)];
}

void Press(ButtonState& button, Keyboard::Key key, int time)
{
    // A repeat of a key that already holds the button must not take the second slot too.
    if (key.IsValid() && (button.keys[0] == key || button.keys[1] == key))
        return;
    if (button.keys[0].IsValid()) {
        if (button.keys[1].IsValid()) {
            Log::DefaultLogger().Debug("Three keys down for a button!");
            return;
        }
        button.keys[1] = key;
    } else {
        button.keys[0] = key;
    }
    // A second key joins the hold without moving downTime, so the overlap is counted once, from
    // the first press.
    if (button.active)
        return;
    button.downTime = time;
    button.active = true;
    button.pressed = true;
}

void Release(ButtonState& button, Keyboard::Key key, int time, bool fromConsole)
{
    if (fromConsole || !key.IsValid()) {
        button.keys = {};
        button.active = false;
        return;
    }
    for (Keyboard::Key& held : button.keys) {
        if (held == key || !held.IsValid())
            held = {};
    }
    // With two keys on one button, letting go of one keeps it active; the hold ends with the last.
    if (button.keys[0].IsValid() || button.keys[1].IsValid())
        return;
    button.active = false;
    // Adds rather than assigns, so several taps within one frame sum up: 1000 to 1005 and 1010 to
    // 1013 give 8.
    button.msec += time != 0 ? time - button.downTime : frameLength / 2;
}

} // namespace

void CL_ButtonCmd()
{
    const char* name = Cmd_Argv(0);
    ButtonState* button = FindButton(name);
    if (!button)
        return;
    const bool fromConsole = Cmd_Argc() > 1;
    const Keyboard::KeyData data = fromConsole ? Keyboard::KeyData {} : Keyboard::CurrentKeyData();
    if (name[0] == '+')
        Press(*button, data.key, data.time);
    else
        Release(*button, data.key, data.time, fromConsole);
}

namespace {

void CenterViewCmd()
{
    int32_t pitch = 0;
    const auto* state = reinterpret_cast<const uint8_t*>(&Game().snap.playerState);
    std::memcpy(&pitch, state + kPsDeltaPitch, sizeof(pitch));
    // A full circle is 65536 steps, so a delta of 16384 gives -90 degrees, and view angle plus
    // delta comes to zero pitch.
    Game().viewAngles[0] = -static_cast<float>(pitch) * (360.0f / 65536.0f);
}

} // namespace

std::array<ButtonState, kButtonRecords>& Buttons()
{
    static std::array<ButtonState, kButtonRecords> buttons;
    return buttons;
}

std::array<std::string, kCGameButtonSlots>& CGameButtonNames()
{
    static std::array<std::string, kCGameButtonSlots> names;
    return names;
}

int EngineButtonRecord(std::string_view name)
{
    for (const EngineButton& button : kEngineButtonTable) {
        if (name == button.name)
            return button.record;
    }
    return -1;
}

std::string_view EngineButtonName(size_t tableIndex)
{
    // The index is not checked; it must be below kEngineButtons.
    return kEngineButtonTable[tableIndex].name;
}

void CL_SetButtonFrameLength(int msec)
{
    frameLength = std::clamp(msec, 0, 200);
}

float CL_ButtonHeldFraction(ButtonState& button)
{
    int held = button.msec;
    // Reading empties the count, so a second call in the same frame sees only the time since the
    // first.
    button.msec = 0;
    if (button.active) {
        const int now = SV_FrameTime();
        held += button.downTime != 0 ? now - button.downTime : now;
        // The hold restarts at now, so the next call does not count this span again. Pressed at
        // 1000 and read at 1008 in a 16 ms frame gives 0.5.
        button.downTime = now;
    }
    // Without a frame length there is nothing to divide by, so any held time counts as the whole
    // frame.
    if (frameLength <= 0)
        return held > 0 ? 1.0f : 0.0f;
    return std::clamp(static_cast<float>(held) / static_cast<float>(frameLength), 0.0f, 1.0f);
}

void CL_AddButtonCommands()
{
    Cmd_AddCommand("centerview", &CenterViewCmd);
    for (const EngineButton& button : kEngineButtonTable) {
        Cmd_AddCommand(Str::Format("-%s", button.name).c_str(), &CL_ButtonCmd);
        Cmd_AddCommand(Str::Format("+%s", button.name).c_str(), &CL_ButtonCmd);
    }
}

void CL_RemoveButtonCommands()
{
    Cmd_RemoveCommand("centerview");
    for (const EngineButton& button : kEngineButtonTable) {
        Cmd_RemoveCommand(Str::Format("-%s", button.name).c_str());
        Cmd_RemoveCommand(Str::Format("+%s", button.name).c_str());
    }
}

} // namespace Client
