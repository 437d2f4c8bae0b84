// Joysticks and game controllers, with SDL's virtual devices standing in for hardware.
#include <SDL.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/client/input/InputStart.h"
#include "engine/client/testing/InputEvents.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/core/testing/LogText.h"

namespace {

using InputTest::InputWindow;
using InputTest::Pump;
using Strings = std::vector<std::string>;

// What a virtual device claims to have; Start copies it into SDL's description.
struct Device {
    const char* name;
    Uint16 type;
    Uint16 axes;
    Uint16 buttons;
    Uint16 hats;
};

// Six axes are the two sticks and the two triggers. The type makes SDL treat the device as a game
// controller, while the unknown type below keeps the other a plain joystick.
constexpr Device kController {"vexmor pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0};
constexpr Device kJoystick {"vexmor stick", SDL_JOYSTICK_TYPE_UNKNOWN, 4, 12, 2};

// One virtual device attached before the input starts with in_joystick set, so that the
// input opens it; the test moves it through a handle of its own.
class JoystickTest : public ::testing::Test {
protected:
    // Attaches the device and sets the cvars first, then creates the window, which starts the
    // input. A device attached later would be missed by the start's search.
    void Start(const Device& device, const char* joystickNumber = "0")
    {
        // SDL holds back device input while no window of the program has the keyboard
        // focus, which the test's window may or may not have on the shared display.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        SDL_VirtualJoystickDesc desc {};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = device.type;
        desc.naxes = device.axes;
        desc.nbuttons = device.buttons;
        desc.nhats = device.hats;
        desc.name = device.name;
        // Returns the device index, or a negative number on failure.
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        m_device = SDL_JoystickOpen(index);
        ASSERT_NE(m_device, nullptr) << SDL_GetError();
        Cvar::SetValue("in_joystick", "1");
        // Registered here because the input, which registers its own cvars, has not started yet.
        Cvar_Get("in_joystickNo", "0", 0);
        Cvar_Set("in_joystickNo", joystickNumber);
        Cvar_Get("in_gameControllerAvailable", "0", Cvar::ReadOnly);
        // Put back to 0, so that a 1 read afterwards comes from this start and not from an earlier
        // test.
        Cvar_Set("in_gameControllerAvailable", "0");
        // The debug level covers just the window's creation, so the capture holds the start's
        // detailed lines but none from later polls.
        Cvar::SetValue("logs.level.default", "debug");
        m_window = std::make_unique<InputWindow>();
        Cvar::SetValue("logs.level.default", "notice");
    }

    // The window goes first, which stops the input while its settings still stand. The cvars
    // outlive a test, so they return to the values the other tests count on: their expected
    // numbers assume a threshold of 0.15 and a dead zone of 0.5.
    void TearDown() override
    {
        m_window.reset();
        Cvar::SetValue("in_joystick", "0");
        Cvar_Set("in_joystickUseAnalog", "0");
        Cvar_Set("in_joystickThreshold", "0.15");
        Cvar_Set("in_gameControllerTriggerDeadzone", "0.5");
    }

    // Changes only the virtual device; the input sees it at the next poll, when SDL updates its
    // joysticks. A failed ASSERT here leaves the helper alone, and the calling test runs on,
    // marked as failed.
    void Axis(int axis, Sint16 value)
    {
        ASSERT_EQ(SDL_JoystickSetVirtualAxis(m_device, axis, value), 0) << SDL_GetError();
    }
    void Button(int button, bool down)
    {
        ASSERT_EQ(SDL_JoystickSetVirtualButton(m_device, button, down ? 1 : 0), 0) << SDL_GetError();
    }
    void Hat(int hat, Uint8 value) { ASSERT_EQ(SDL_JoystickSetVirtualHat(m_device, hat, value), 0) << SDL_GetError(); }

    // The keys and axes queued by one poll; the sticks' axes only when asked for.
    static Strings Poll(bool withSticks = false)
    {
        Strings events;
        // An open controller queues four "joy" events on each poll, so without the filter no idle
        // poll would equal an empty list.
        for (const std::string& event : Pump()) {
            if (withSticks || !event.starts_with("joy "))
                events.push_back(event);
        }
        return events;
    }

    CvarCapture m_capture;
    SDL_Joystick* m_device = nullptr;
    std::unique_ptr<InputWindow> m_window;
};

// The text Pump gives for a key event: kind 2 with the key's number, then the empty second key as
// 0:0.
std::string Key(int keynum, bool down)
{
    return "key 2:" + std::to_string(keynum) + " 0:0 " + (down ? "down" : "up");
}

TEST_F(JoystickTest, AControllerOpensWithItsMappingAndNamesItself)
{
    Start(kController);
    EXPECT_STREQ(Cvar_VariableString("in_gameControllerAvailable"), "1");
    EXPECT_TRUE(LinesInOrder(m_capture.Text(),
        {"------- Input Initialization -------", "1 possible joysticks", "[0] vexmor pad", "Joystick 0 opened",
            "Name:    vexmor pad", "Axes:    6", "Hats:    0", "Buttons: 15", "Balls: 0", "Use Analog: No",
            "Use SDL2 GameController mappings: Yes", "------------------------------------"}));
}

TEST_F(JoystickTest, ControllerButtonsAreKeysFrom340)
{
    Start(kController);
    Button(0, true);
    Button(3, true);
    // Button n is key 340 + n, in rising order. The next poll is empty because a held button is
    // not reported again.
    EXPECT_EQ(Poll(), (Strings {Key(340, true), Key(343, true)}));
    EXPECT_EQ(Poll(), Strings {});
    Button(0, false);
    EXPECT_EQ(Poll(), (Strings {Key(340, false)}));
}

// The sticks go out on every call, scaled to ±127 with the Y axes and the right X turned
// over, and inside the dead zone as 0.
TEST_F(JoystickTest, SticksReportOnEveryCallScaledAndWithTheirDeadZone)
{
    Start(kController);
    (void)Poll(true);
    Axis(SDL_CONTROLLER_AXIS_LEFTX, 16384);
    Axis(SDL_CONTROLLER_AXIS_LEFTY, 16384);
    Axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    Axis(SDL_CONTROLLER_AXIS_RIGHTY, -32768);
    // 16384 / 32767 × 127 is 63.5, cut to 63. Right Y at -32768 comes to just beyond -127 and is
    // cut to -127.
    const Strings moved {"joy 0 63", "joy 1 -63", "joy 4 -127", "joy 5 -127"};
    EXPECT_EQ(Poll(true), moved);
    EXPECT_EQ(Poll(true), moved);

    Axis(SDL_CONTROLLER_AXIS_LEFTX, 4000);
    Axis(SDL_CONTROLLER_AXIS_LEFTY, -5000);
    // 4000 is about 0.122, under the threshold of 0.15, and so 0. -5000 is about -0.153, just past
    // it, and times -127 gives 19; the threshold of 0.2 below silences that one too.
    EXPECT_EQ(Poll(true), (Strings {"joy 0 0", "joy 1 19", "joy 4 -127", "joy 5 -127"}));
    Cvar_Set("in_joystickThreshold", "0.2");
    EXPECT_EQ(Poll(true), (Strings {"joy 0 0", "joy 1 0", "joy 4 -127", "joy 5 -127"}));
}

// A trigger is a key that presses past the dead zone and releases when it falls back.
TEST_F(JoystickTest, TriggersPressTheirKeysPastTheDeadZone)
{
    Start(kController);
    // Both triggers are put at the bottom of their range, so the test does not depend on where a
    // virtual axis starts.
    Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    EXPECT_EQ(Poll(), Strings {});
    Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    EXPECT_EQ(Poll(), (Strings {Key(355, true)}));
    EXPECT_EQ(Poll(), Strings {});
    Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    // The left trigger comes first because kTriggers lists it first, not because it moved first.
    EXPECT_EQ(Poll(), (Strings {Key(355, false), Key(356, true)}));
    // The right trigger has not moved: its value of 1.0 is no longer greater than the dead zone,
    // so its key is released.
    Cvar_Set("in_gameControllerTriggerDeadzone", "1");
    EXPECT_EQ(Poll(), (Strings {Key(356, false)}));
}

TEST_F(JoystickTest, AControllerLogsWithItsDebugSetting)
{
    Start(kController);
    Cvar_Set("in_gameControllerDebug", "1");
    Button(0, true);
    Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    (void)Poll();
    Cvar_Set("in_gameControllerDebug", "0");
    // The order follows the poll: buttons, then sticks, then triggers. 0x164 is 356, the right
    // trigger's key.
    EXPECT_TRUE(LinesInOrder(m_capture.Text(),
        {"GameController button a = Pressed", "GameController axis 0 = 0.000000", "GameController axis 3 = 0.000000",
            "GameController axis = righttrigger to key = Q:0x164(CONTROLLER_RT), value = 1.000000"}))
        << m_capture.Text();
}

TEST_F(JoystickTest, APlainJoysticksButtonsAndHatsAreKeys)
{
    Start(kJoystick);
    EXPECT_STREQ(Cvar_VariableString("in_gameControllerAvailable"), "0");
    EXPECT_TRUE(LinesInOrder(m_capture.Text(),
        {"Name:    vexmor stick", "Axes:    4", "Hats:    2", "Buttons: 12", "Use SDL2 GameController mappings: No"}));
    (void)Poll();
    Button(0, true);
    Button(11, true);
    // Button n is key 185 + n, so 11 gives 196.
    EXPECT_EQ(Poll(), (Strings {Key(185, true), Key(196, true)}));
    Button(11, false);
    EXPECT_EQ(Poll(), (Strings {Key(196, false)}));

    Hat(0, SDL_HAT_UP);
    Hat(1, SDL_HAT_LEFT);
    EXPECT_EQ(Poll(), (Strings {Key(213, true), Key(212, true)}));
    Hat(0, SDL_HAT_RIGHTUP);
    // Up was held throughout, yet 213 is released and pressed again, because a changed hat
    // releases all its old directions first.
    EXPECT_EQ(Poll(), (Strings {Key(213, false), Key(213, true), Key(214, true)}));
    Hat(0, SDL_HAT_LEFTDOWN);
    Hat(1, SDL_HAT_CENTERED);
    // Hat 0 is finished before hat 1 is looked at, which puts the release of 212 last.
    EXPECT_EQ(Poll(), (Strings {Key(213, false), Key(214, false), Key(215, true), Key(216, true), Key(212, false)}));
}

// Without analog axes each axis is a pair of keys: the first two the arrows, the rest the
// joystick's axis keys.
TEST_F(JoystickTest, DigitalAxesPressTheirKeys)
{
    Start(kJoystick);
    (void)Poll();
    Axis(0, -20000);
    Axis(1, -20000);
    Axis(2, 20000);
    Axis(3, -20000);
    // 20000 is about 0.61, well past the threshold. Axis 2 on its positive side is bit 5, key 201;
    // axis 3 on its negative side is bit 6, key 202.
    EXPECT_EQ(Poll(), (Strings {Key(134, true), Key(132, true), Key(201, true), Key(202, true)}));
    EXPECT_EQ(Poll(), Strings {});
    Axis(0, 20000);
    Axis(1, 3000);
    Axis(2, 0);
    Axis(3, 20000);
    // Axes 0 and 3 swap sides, so one key goes up and its partner down. Axis 1 at 3000, about
    // 0.09, counts as centred and only releases 132.
    EXPECT_EQ(Poll(),
        (Strings {Key(134, false), Key(135, true), Key(132, false), Key(201, false), Key(202, false), Key(203, true)}));
}

TEST_F(JoystickTest, AnalogAxesAreSentOnlyWhenTheyChange)
{
    Start(kJoystick);
    Cvar_Set("in_joystickUseAnalog", "1");
    (void)Poll(true);
    Axis(0, 20000);
    Axis(3, -32768);
    // Raw values, not scaled to 127.
    EXPECT_EQ(Poll(true), (Strings {"joy 0 20000", "joy 3 -32768"}));
    EXPECT_EQ(Poll(true), Strings {});
    Axis(0, 3000);
    // 3000 falls inside the threshold and is sent once as 0. 3500 is inside as well, so the value
    // stays 0 and nothing follows.
    EXPECT_EQ(Poll(true), (Strings {"joy 0 0"}));
    Axis(0, 3500);
    EXPECT_EQ(Poll(true), Strings {});
}

// With one device attached only index 0 exists: 1 lies just past it and -1 below it. Each round
// calls Start and TearDown by hand; the framework's own TearDown afterwards finds the window
// already gone and just sets the cvars again.
TEST_F(JoystickTest, AJoystickNumberOutOfRangeBecomesTheFirst)
{
    for (const char* number : {"1", "-1"}) {
        SCOPED_TRACE(number);
        Start(kJoystick, number);
        EXPECT_STREQ(Cvar_VariableString("in_joystickNo"), "0");
        EXPECT_NE(m_capture.Text().find("Name:    vexmor stick"), std::string::npos);
        TearDown();
    }
}

// A device may claim more than the engine has room for: what lies beyond is not read.
TEST_F(JoystickTest, CountsBeyondTheStatesRoomAreCut)
{
    Start({"vexmor wide", SDL_JOYSTICK_TYPE_UNKNOWN, 20, 40, 6});
    (void)Poll();
    Button(32, true);
    Button(39, true);
    Hat(4, SDL_HAT_UP);
    Axis(16, -20000);
    Axis(19, 20000);
    // Button 32, hat 4 and axis 16 are the first ones past the room, and the others lie further
    // out.
    EXPECT_EQ(Poll(), Strings {});
    Button(31, true);
    Hat(3, SDL_HAT_UP);
    Axis(15, 20000);
    // The last button and hat with room still work: 185 + 31 is 216, and up on hat 3 is 201. Axis
    // 15 on its positive side would be bit 31, which has no key, so it adds nothing.
    EXPECT_EQ(Poll(), (Strings {Key(216, true), Key(201, true)}));
}

// Uses no fixture, so no device is attached, and it counts on in_joystick being 0, as the
// fixture's TearDown leaves it.
TEST(Joystick, WithoutInJoystickNoDeviceOpens)
{
    CvarCapture capture;
    Cvar::SetValue("logs.level.default", "debug");
    {
        InputWindow window;
        EXPECT_TRUE(LinesInOrder(capture.Text(),
            {"------- Input Initialization -------", "Joystick is not active.", "Gamepad is not active.",
                "------------------------------------"}));
        EXPECT_FALSE(SDL_WasInit(SDL_INIT_JOYSTICK));
    }
    Cvar::SetValue("logs.level.default", "notice");
}

} // namespace
