#include "engine/client/input/SdlInput.h"

#include <SDL.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/client/input/KeyBindings.h"
#include "engine/client/input/MouseMode.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/testing/InputEvents.h"
#include "engine/client/testing/ResetClient.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"

namespace {

// SDL turns the close of the last window into its quit event; that ends the engine at once.
TEST(SdlInput, TheWindowsCloseQuitsAtOnce)
{
    EXPECT_EXIT(
        {
            if (SDL_Init(SDL_INIT_VIDEO) != 0)
                std::exit(2);
            SDL_Event quit {};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            IN_HandleSDLEvents();
            std::exit(3);
        },
        testing::ExitedWithCode(0), "Quitting: Closed window");
}

TEST(SdlInput, WithoutVideoThereIsNothingToDrain)
{
    ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
    IN_HandleSDLEvents();
    EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
}

} // namespace

namespace {

using InputTest::ButtonEvent;
using InputTest::Focus;
using InputTest::InputWindow;
using InputTest::KeyEvent;
using InputTest::MotionEvent;
using InputTest::Pump;
using InputTest::Push;
using InputTest::TextEvent;
using InputTest::WheelEvent;
using InputTest::WindowEvent;
using Strings = std::vector<std::string>;

// The display's own window events (focus moving between the windows of the tests that share
// it) are held back, so that only the tests' own, which name no window, reach the input.
int KeepPushedWindowEvents(void*, SDL_Event* event)
{
    return event->type != SDL_WINDOWEVENT || event->window.windowID == 0;
}

class SdlInputEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        Client::ResetForTests();
        Cvar::SetValue("cl_consoleKeys", "hw:`");
        SDL_SetEventFilter(&KeepPushedWindowEvents, nullptr);
    }
    void TearDown() override
    {
        SDL_SetEventFilter(nullptr, nullptr);
        Client::ResetForTests();
    }

    InputWindow m_window;
};

// A press carries the key it types first and the physical key second, a release the other
// way round; the repeat flag is SDL's. A scancode SDL does not number gives no second key,
// and an event with neither key is not queued.
TEST_F(SdlInputEvents, KeysCarryTheTranslatedKeyAndTheScancode)
{
    Push(KeyEvent(true, 'a', SDL_SCANCODE_A));
    Push(KeyEvent(true, 'a', SDL_SCANCODE_A, true));
    Push(KeyEvent(false, 'a', SDL_SCANCODE_A));
    Push(KeyEvent(true, SDLK_F1, SDL_SCANCODE_F1));
    Push(KeyEvent(true, 'q', 0));
    Push(KeyEvent(false, 'q', 512));
    Push(KeyEvent(true, SDLK_VOLUMEUP, 0));
    Push(KeyEvent(true, SDLK_VOLUMEUP, SDL_SCANCODE_VOLUMEUP));
    EXPECT_EQ(Pump(), (Strings { "key 1:97 3:4 down", "key 1:97 3:4 down repeat", "key 3:4 1:97 up", "key 2:145 3:58 down",
                          "key 1:113 0:0 down", "key 0:0 1:113 up", "key 0:0 3:128 down" }));
}

// The console key opens the console and its character must not be typed into it; with Alt
// held it is an ordinary key that types. Only the text right after the key is swallowed.
TEST_F(SdlInputEvents, TheConsoleKeySwallowsItsTextUnlessAltIsHeld)
{
    Push(KeyEvent(true, '`', SDL_SCANCODE_GRAVE));
    Push(TextEvent("`"));
    Push(TextEvent("x"));
    EXPECT_EQ(Pump(), (Strings { "console", "char 120" }));

    Push(KeyEvent(true, '`', SDL_SCANCODE_GRAVE));
    Push(MotionEvent(5, 6, 1, 1));
    Push(TextEvent("`"));
    EXPECT_EQ(Pump(), (Strings { "console", "pos 5 6", "char 96" }));

    // A console key named by its character is found through the first key.
    Cvar::SetValue("cl_consoleKeys", "char:~");
    Push(KeyEvent(true, '~', SDL_SCANCODE_F2));
    Push(TextEvent("~"));
    EXPECT_EQ(Pump(), (Strings { "console" }));
    Cvar::SetValue("cl_consoleKeys", "hw:`");

    Keyboard::GetKeyTable()[Keyboard::Key { Keyboard::Key::KEYNUM, 136 }].down = true;
    Push(KeyEvent(true, '`', SDL_SCANCODE_GRAVE));
    Push(TextEvent("`"));
    EXPECT_EQ(Pump(), (Strings { "key 1:96 3:53 down", "char 96" }));
}

// Any display client may send text: a full buffer without its NUL ends at the buffer, and
// bytes that are no character are skipped, the characters around them kept.
TEST_F(SdlInputEvents, TextGivesOneCharacterEventPerUtf8Character)
{
    Push(TextEvent("\xe4\xb8\xad\xc3\xa9\xe2\x82\xac"));
    EXPECT_EQ(Pump(), (Strings { "char 20013", "char 233", "char 8364" }));

    Push(TextEvent("a\xff" "b\xe2\x82" "c\xc3"));
    EXPECT_EQ(Pump(), (Strings { "char 97", "char 98", "char 99" }));

    SDL_Event full = TextEvent("");
    std::memset(full.text.text, 'z', sizeof(full.text.text));
    Push(full);
    EXPECT_EQ(Pump(), Strings(sizeof(full.text.text), "char 122"));

    Push(TextEvent(""));
    EXPECT_EQ(Pump(), Strings {});
}

TEST_F(SdlInputEvents, MouseButtonsAndTheWheelAreKeys)
{
    const std::pair<int, int> buttons[] = { { 1, 178 }, { 3, 179 }, { 2, 180 }, { 4, 181 }, { 5, 182 }, { 6, 217 },
        { 7, 218 }, { 21, 232 }, { 22, 217 }, { 255, 226 } };
    for (const auto& [button, keynum] : buttons) {
        SCOPED_TRACE(button);
        Push(ButtonEvent(true, button));
        Push(ButtonEvent(false, button));
        const std::string key = "key 2:" + std::to_string(keynum) + " 0:0 ";
        EXPECT_EQ(Pump(), (Strings { key + "down", key + "up" }));
    }

    const std::pair<SDL_Event, int> wheels[] = { { WheelEvent(0, 1), 184 }, { WheelEvent(0, 3), 184 },
        { WheelEvent(0, -1), 183 }, { WheelEvent(-1, 0), 183 }, { WheelEvent(1, 0), 183 } };
    for (const auto& [wheel, keynum] : wheels) {
        SCOPED_TRACE(keynum);
        Push(wheel);
        const std::string key = "key 2:" + std::to_string(keynum) + " 0:0 ";
        EXPECT_EQ(Pump(), (Strings { key + "down", key + "up" }));
    }
}

// Outside mode 0 the cursor is the player's: positions, not motion.
TEST_F(SdlInputEvents, MotionOutsideRelativeModeGivesPositions)
{
    ASSERT_EQ(IN_MouseMode(), 2);
    Push(MotionEvent(40, 30, 10, -5));
    EXPECT_EQ(Pump(), (Strings { "pos 40 30" }));
}

// The frame in which a cgame starts drops what was meant for the one before: keys, motion
// and buttons, not text or the wheel. The next frame takes everything.
TEST_F(SdlInputEvents, ANewCGamesFrameDropsKeysMotionAndButtons)
{
    IN_ResetForNewCGame();
    const SDL_Event events[] = { KeyEvent(true, 'a', SDL_SCANCODE_A), KeyEvent(false, 'a', SDL_SCANCODE_A),
        MotionEvent(1, 2, 3, 4), ButtonEvent(true, 1), ButtonEvent(false, 1), TextEvent("a"), WheelEvent(0, 1) };
    for (const SDL_Event& event : events)
        Push(event);
    EXPECT_EQ(Pump(), (Strings { "char 97", "key 2:184 0:0 down", "key 2:184 0:0 up" }));
    for (const SDL_Event& event : events)
        Push(event);
    EXPECT_EQ(Pump(), (Strings { "char 97", "key 2:184 0:0 down", "key 2:184 0:0 up" }));

    IN_EndFrame();
    for (const SDL_Event& event : events)
        Push(event);
    EXPECT_EQ(Pump(), (Strings { "key 1:97 3:4 down", "key 3:4 1:97 up", "pos 1 2", "key 2:178 0:0 down",
                          "key 2:178 0:0 up", "char 97", "key 2:184 0:0 down", "key 2:184 0:0 up" }));
}

TEST_F(SdlInputEvents, ResizingTheWindowSetsItsSizeOnlyWhenAllowed)
{
    for (const char* allowed : { "0", "1" }) {
        SCOPED_TRACE(allowed);
        Cvar_Get("r_allowResize", "0", 0);
        Cvar_Set("r_allowResize", allowed);
        Cvar_Set("r_customwidth", "1600");
        Cvar_Set("r_customheight", "1024");
        Cvar_Set("r_mode", "3");
        Push(WindowEvent(SDL_WINDOWEVENT_RESIZED, 777, 555));
        Push(WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 11, 22));
        EXPECT_EQ(Pump(), Strings {});
        const bool resized = allowed[0] == '1';
        EXPECT_STREQ(Cvar_VariableString("r_customwidth"), resized ? "777" : "1600");
        EXPECT_STREQ(Cvar_VariableString("r_customheight"), resized ? "555" : "1024");
        EXPECT_STREQ(Cvar_VariableString("r_mode"), resized ? "-1" : "3");
    }
    Cvar_Set("r_allowResize", "0");
}

TEST_F(SdlInputEvents, MinimizingAndFocusSetTheWindowCvars)
{
    struct Row {
        Uint8 event;
        const char* minimized;
        const char* unfocused;
    };
    // From minimised and unfocused: each row's event on that state.
    const Row rows[] = { { SDL_WINDOWEVENT_MINIMIZED, "1", "1" }, { SDL_WINDOWEVENT_RESTORED, "0", "1" },
        { SDL_WINDOWEVENT_MAXIMIZED, "0", "1" }, { SDL_WINDOWEVENT_FOCUS_GAINED, "0", "0" },
        { SDL_WINDOWEVENT_FOCUS_LOST, "1", "1" }, { SDL_WINDOWEVENT_ENTER, "1", "1" },
        { SDL_WINDOWEVENT_LEAVE, "1", "1" } };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.event));
        Cvar_Set("com_minimized", "1");
        Cvar_Set("com_unfocused", "1");
        Push(WindowEvent(row.event));
        (void)Pump();
        EXPECT_STREQ(Cvar_VariableString("com_minimized"), row.minimized);
        EXPECT_STREQ(Cvar_VariableString("com_unfocused"), row.unfocused);
    }
}

// The cgame hears of the focus only when it changes; the open console takes the focus from
// the game.
TEST_F(SdlInputEvents, FocusIsSentOnlyWhenItChanges)
{
    const auto focusAfter = [](const char* unfocused, const char* minimized, int owners) {
        Cvar_Set("com_unfocused", unfocused);
        Cvar_Set("com_minimized", minimized);
        Client::Static().inputOwners = owners;
        IN_HandleSDLEvents();
        Strings focus;
        for (const std::string& event : InputTest::TakeEvents(Focus::Kept)) {
            if (event.starts_with("focus"))
                focus.push_back(event);
        }
        return focus;
    };
    IN_SetFocus(false);
    (void)InputTest::TakeEvents(Focus::Kept);
    EXPECT_EQ(focusAfter("0", "0", 0), Strings { "focus 1" });
    EXPECT_EQ(focusAfter("0", "0", Client::kCatchCGame), Strings {});
    EXPECT_EQ(focusAfter("0", "0", Client::kCatchConsole), Strings { "focus 0" });
    EXPECT_EQ(focusAfter("0", "0", 0), Strings { "focus 1" });
    EXPECT_EQ(focusAfter("1", "0", 0), Strings { "focus 0" });
    EXPECT_EQ(focusAfter("1", "0", 0), Strings {});
    EXPECT_EQ(focusAfter("0", "1", 0), Strings {});
    EXPECT_EQ(focusAfter("0", "0", 0), Strings { "focus 1" });
    // A new cgame has heard nothing yet.
    IN_ResetForNewCGame();
    EXPECT_EQ(focusAfter("0", "0", 0), Strings { "focus 1" });
}

} // namespace
