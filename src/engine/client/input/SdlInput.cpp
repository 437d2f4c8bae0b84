#include "engine/client/input/SdlInput.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "engine/client/input/KeyBindings.h"
#include "engine/client/input/SdlKeys.h"
#include "engine/client/input/detail/InputState.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/event/EventQueue.h"
#include "engine/core/os/Clock.h"
#include "engine/core/string/Utf8.h"

namespace Client::detail {

InputState& Input()
{
    static InputState input;
    return input;
}

float CvarValue(const LegacyCvar* cvar)
{
    return cvar ? cvar->floatValue : 0.0f;
}

} // namespace Client::detail

namespace {

using Client::detail::Input;
using Keyboard::Key;

constexpr int kKeyAlt = 136;
constexpr int kKeyWheelDown = 183;
constexpr int kKeyWheelUp = 184;

// Mouse buttons 1 to 5 (left, middle, right, X1, X2) as SDL numbers them.
constexpr int kMouseButtonKeys[] = {178, 180, 179, 181, 182};
constexpr int kMoreMouseButtonsFirst = 217;
constexpr int kMoreMouseButtons = 16;

void QueueKey(Key first, Key second, bool down, bool repeat, int time)
{
    if (!first.IsValid() && !second.IsValid())
        return;
    Com_QueueEvent(std::make_unique<Sys::KeyEvent>(first, second, down, repeat, time));
}

bool IsConsoleKey(Key key)
{
    const std::vector<Key>& keys = Keyboard::GetConsoleKeys();
    return key.IsValid() && std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool IsAltHeld()
{
    const Keyboard::KeyTable& table = Keyboard::GetKeyTable();
    auto entry = table.find(Key {Key::KEYNUM, kKeyAlt});
    return entry != table.end() && entry->second.down;
}

// True when the key was the console key, whose text must not reach the console it opens.
bool HandleKeyDown(const SDL_KeyboardEvent& event, int time)
{
    const Key first = IN_TranslateSDLToKey(event.keysym, true);
    const Key second = IN_ScancodeKey(event.keysym);
    if ((IsConsoleKey(first) || IsConsoleKey(second)) && !IsAltHeld()) {
        Com_QueueEvent(std::make_unique<Sys::ConsoleKeyEvent>());
        return true;
    }
    QueueKey(first, second, true, event.repeat != 0, time);
    return false;
}

void HandleKeyUp(const SDL_KeyboardEvent& event, int time)
{
    QueueKey(IN_ScancodeKey(event.keysym), IN_TranslateSDLToKey(event.keysym, false), false, false, time);
}

// Any display client can send text: decoding stops at the end of SDL's buffer even without
// a terminating NUL. A malformed sequence decodes to U+FFFD, which stands for no character
// anyone typed, so it is left out.
void HandleText(const SDL_TextInputEvent& event)
{
    const size_t length = strnlen(event.text, sizeof(event.text));
    for (char32_t character : Str::UTF8To32(event.text, length)) {
        if (character != U'\uFFFD')
            Com_QueueEvent(std::make_unique<Sys::CharEvent>(static_cast<int>(character)));
    }
}

void HandleMotion(const SDL_MouseMotionEvent& event)
{
    if (Input().mouseMode == 0)
        Com_QueueEvent(std::make_unique<Sys::MouseEvent>(event.xrel, event.yrel));
    else
        Com_QueueEvent(std::make_unique<Sys::MousePosEvent>(event.x, event.y));
}

int MouseButtonKey(int button)
{
    if (button >= 1 && button <= 5)
        return kMouseButtonKeys[button - 1];
    return kMoreMouseButtonsFirst + (button - 6) % kMoreMouseButtons;
}

void HandleButton(const SDL_MouseButtonEvent& event, int time)
{
    const Key key {Key::KEYNUM, MouseButtonKey(event.button)};
    QueueKey(key, {}, event.type == SDL_MOUSEBUTTONDOWN, false, time);
}

// A wheel turned sideways only counts as turned down.
void HandleWheel(const SDL_MouseWheelEvent& event, int time)
{
    const Key key {Key::KEYNUM, event.y > 0 ? kKeyWheelUp : kKeyWheelDown};
    QueueKey(key, {}, true, false, time);
    QueueKey(key, {}, false, false, time);
}

void HandleWindow(const SDL_WindowEvent& event)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_RESIZED:
        if (Cvar_VariableValue("r_allowResize") == 0.0f)
            return;
        Cvar_Set("r_customwidth", std::to_string(event.data1).c_str());
        Cvar_Set("r_customheight", std::to_string(event.data2).c_str());
        Cvar_Set("r_mode", "-1");
        return;
    case SDL_WINDOWEVENT_MINIMIZED:
        Cvar_Set("com_minimized", "1");
        return;
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
        Cvar_Set("com_minimized", "0");
        return;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        Cvar_Set("com_unfocused", "0");
        Cvar_Set("com_minimized", "0");
        return;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        Cvar_Set("com_unfocused", "1");
        return;
    default:
        return;
    }
}

// The engine's focus: the window has it, is not minimised and the console does not cover
// the game. The window's state is in the engine's cvars, which the frame limiter reads too.
bool IsFocused()
{
    return !(Client::Static().inputOwners & Client::kCatchConsole) && Cvar_VariableValue("com_unfocused") == 0.0f
        && Cvar_VariableValue("com_minimized") == 0.0f;
}

void DrainEvents()
{
    const bool dropped = Input().dropUntilFrameEnd;
    // One reading for the whole queue: what it holds arrived before the drain began, and
    // the clock is slow to read on some machines.
    const int time = Sys::Milliseconds();
    // Set by a console key for the one event that follows it: the text of that key.
    bool swallowText = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        bool consoleKey = false;
        switch (event.type) {
        case SDL_QUIT:
            Cmd::ExecuteCommand("quit Closed window");
            break;
        case SDL_KEYDOWN:
            if (!dropped)
                consoleKey = HandleKeyDown(event.key, time);
            break;
        case SDL_KEYUP:
            if (!dropped)
                HandleKeyUp(event.key, time);
            break;
        case SDL_TEXTINPUT:
            if (!swallowText)
                HandleText(event.text);
            break;
        case SDL_MOUSEMOTION:
            if (!dropped)
                HandleMotion(event.motion);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (!dropped)
                HandleButton(event.button, time);
            break;
        case SDL_MOUSEWHEEL:
            HandleWheel(event.wheel, time);
            break;
        case SDL_WINDOWEVENT:
            HandleWindow(event.window);
            break;
        default:
            break;
        }
        swallowText = consoleKey;
    }
}

} // namespace

void IN_HandleSDLEvents()
{
    Client::detail::PollJoystick();
    IN_SetFocus(IsFocused());
    if (SDL_WasInit(SDL_INIT_VIDEO))
        DrainEvents();
}

void IN_SetFocus(bool focused)
{
    if (focused == Input().focusSent)
        return;
    Input().focusSent = focused;
    Com_QueueEvent(std::make_unique<Sys::FocusEvent>(focused));
}

void IN_ResetForNewCGame()
{
    Input().dropUntilFrameEnd = true;
    Input().focusSent = false;
}

void IN_EndFrame()
{
    Input().dropUntilFrameEnd = false;
}

bool IN_IsInputDropped()
{
    return Input().dropUntilFrameEnd;
}

bool IN_FocusSent()
{
    return Input().focusSent;
}
