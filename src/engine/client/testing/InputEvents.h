#pragma once

// For the input's tests: the events the input queued for the event loop as short text, and a
// window under the test's display that the input is started on.

#include <SDL.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/client/input/InputStart.h"
#include "engine/client/input/SdlInput.h"
#include "engine/client/testing/SdlEvents.h"
#include "engine/core/event/EventQueue.h"
#include "engine/core/string/Format.h"
#include "engine/filesystem/testing/PakTestTools.h"

namespace InputTest {

inline std::string KeyText(Keyboard::Key key)
{
    return Str::Format("%d:%d", key.kind, key.id);
}

//   key FIRST SECOND down|up [repeat]     char CODEPOINT        console
//   mouse DX DY      pos X Y      joy AXIS VALUE      focus 0|1
inline std::string Describe(const Sys::EventBase& event)
{
    switch (event.type) {
    case Sys::kConsoleKeyEvent:
        return "console";
    case Sys::kKeyEvent: {
        const auto& key = static_cast<const Sys::KeyEvent&>(event);
        return "key " + KeyText(key.key) + " " + KeyText(key.secondKey) + (key.down ? " down" : " up")
            + (key.repeat ? " repeat" : "");
    }
    case Sys::kCharEvent:
        return Str::Format("char %d", static_cast<const Sys::CharEvent&>(event).character);
    case Sys::kMouseEvent: {
        const auto& mouse = static_cast<const Sys::MouseEvent&>(event);
        return Str::Format("mouse %d %d", mouse.dx, mouse.dy);
    }
    case Sys::kMousePosEvent: {
        const auto& position = static_cast<const Sys::MousePosEvent&>(event);
        return Str::Format("pos %d %d", position.x, position.y);
    }
    case Sys::kJoystickEvent: {
        const auto& joystick = static_cast<const Sys::JoystickEvent&>(event);
        return Str::Format("joy %d %d", joystick.axis, joystick.value);
    }
    case Sys::kFocusEvent:
        return Str::Format("focus %d", static_cast<const Sys::FocusEvent&>(event).focused ? 1 : 0);
    default:
        return Str::Format("type %d", event.type);
    }
}

enum class Focus { Left, Kept };

// Everything queued, in order. The display may move the window's focus while a test runs, so
// focus events are left out unless asked for.
inline std::vector<std::string> TakeEvents(Focus focus = Focus::Left)
{
    std::vector<std::string> events;
    while (auto event = Sys::TakeQueuedEvent()) {
        if (event->type != Sys::kFocusEvent || focus == Focus::Kept)
            events.push_back(Describe(*event));
    }
    return events;
}

inline std::vector<std::string> Pump(Focus focus = Focus::Left)
{
    IN_HandleSDLEvents();
    return TakeEvents(focus);
}

inline void Push(SDL_Event event)
{
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

// SDL's video and a small window for the test, the input started on it; all stopped again
// at the end. What the display sent meanwhile is drained.
class InputWindow {
public:
    explicit InputWindow(Uint32 flags = 0)
    {
        Sys::ClearQueuedEvents();
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            ADD_FAILURE() << "no video: " << SDL_GetError();
            return;
        }
        m_window = SDL_CreateWindow("vexmor input", 0, 0, 320, 240, flags);
        if (!m_window) {
            ADD_FAILURE() << "no window: " << SDL_GetError();
            return;
        }
        IN_Init(m_window);
        Pump();
    }
    ~InputWindow()
    {
        if (m_window) {
            IN_Shutdown();
            SDL_DestroyWindow(m_window);
        }
        SDL_Quit();
        Sys::ClearQueuedEvents();
    }
    InputWindow(const InputWindow&) = delete;
    InputWindow& operator=(const InputWindow&) = delete;

    [[nodiscard]] SDL_Window* Get() const { return m_window; }

private:
    SDL_Window* m_window = nullptr;
};

// Pumps SDL until the window has the flags, for at most two seconds; false when it did not
// get them.
inline bool WaitForWindowFlags(SDL_Window* window, Uint32 flags)
{
    for (int i = 0; i < 200 && (SDL_GetWindowFlags(window) & flags) != flags; ++i) {
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    return (SDL_GetWindowFlags(window) & flags) == flags;
}

// Runs one test of this program again under an Xvfb server of its own, for the tests that
// take the keyboard focus or the pointer: on the display that the other tests share they
// would take them from each other. The inner test is DISABLED_ so that it runs only so.
inline void RunUnderOwnDisplay(const std::string& test)
{
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    int status = -1;
    const std::string output = FS::Test::RunCommand("bash " + FS::Test::Quote(VEXMOR_SOURCE_DIR "/tools/with-xvfb.sh")
            + " " + FS::Test::Quote(self) + " --gtest_also_run_disabled_tests --gtest_filter=" + FS::Test::Quote(test)
            + " 2>&1",
        &status);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

} // namespace InputTest
