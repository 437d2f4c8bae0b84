#pragma once

#include <string>

#include "engine/core/event/KeyboardKey.h"

// The events that input, the terminal and the network queue for the event loop. Each is
// owned by one unique_ptr: by its producer, then by the event ring, then by the loop that
// dispatches it. The packet event lives with the event loop, which knows network
// addresses; core does not.
namespace Sys {

// The type numbers are part of the engine's interface: the loop dispatches on them.
enum EventType : int {
    kConsoleKeyEvent = 0,
    kKeyEvent = 1,
    kCharEvent = 2,
    kMouseEvent = 3,
    kMousePosEvent = 4,
    kJoystickEvent = 5,
    kConsoleInputEvent = 6,
    kPacketEvent = 7,
    kFocusEvent = 8,
};

class EventBase {
public:
    explicit EventBase(int type)
        : type(type)
    {
    }
    virtual ~EventBase() = default;
    EventBase(const EventBase&) = delete;
    EventBase& operator=(const EventBase&) = delete;

    const int type;
};

// The console key was pressed.
class ConsoleKeyEvent : public EventBase {
public:
    ConsoleKeyEvent()
        : EventBase(kConsoleKeyEvent)
    {
    }
};

class KeyEvent : public EventBase {
public:
    KeyEvent(Keyboard::Key key, Keyboard::Key secondKey, bool down, bool repeat, int time)
        : EventBase(kKeyEvent)
        , key(key)
        , secondKey(secondKey)
        , down(down)
        , repeat(repeat)
        , time(time)
    {
    }
    Keyboard::Key key;
    Keyboard::Key secondKey; // kind 0 when absent
    bool down;
    bool repeat;
    int time; // Sys::Milliseconds
};

class CharEvent : public EventBase {
public:
    explicit CharEvent(int character)
        : EventBase(kCharEvent)
        , character(character)
    {
    }
    int character; // a Unicode code point
};

// Relative mouse motion.
class MouseEvent : public EventBase {
public:
    MouseEvent(int dx, int dy)
        : EventBase(kMouseEvent)
        , dx(dx)
        , dy(dy)
    {
    }
    int dx;
    int dy;
};

// Absolute mouse position.
class MousePosEvent : public EventBase {
public:
    MousePosEvent(int x, int y)
        : EventBase(kMousePosEvent)
        , x(x)
        , y(y)
    {
    }
    int x;
    int y;
};

class JoystickEvent : public EventBase {
public:
    JoystickEvent(int axis, int value)
        : EventBase(kJoystickEvent)
        , axis(axis)
        , value(value)
    {
    }
    int axis;
    int value;
};

// One line typed at the terminal, without its newline.
class ConsoleInputEvent : public EventBase {
public:
    explicit ConsoleInputEvent(std::string text)
        : EventBase(kConsoleInputEvent)
        , text(std::move(text))
    {
    }
    std::string text;
};

class FocusEvent : public EventBase {
public:
    explicit FocusEvent(bool focused)
        : EventBase(kFocusEvent)
        , focused(focused)
    {
    }
    bool focused;
};

} // namespace Sys
