/*
 * Tests the command builder from the outside: each case puts input into the global client state,
 * builds one command and checks the ring entry and the view angles. Input comes in through button
 * records, cvars, key events, CL_MouseEvent and CL_JoystickEvent, and must be in place before
 * Build, which advances a fake clock and then runs the builder. Because cvars, buttons, key states
 * and the clock are process-wide, the fixture resets them around each test, and table tests clear
 * the parts their rows change. Expected numbers rest on the cvar defaults unless a test sets its
 * own.
 */
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/client/input/Buttons.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/input/KeyStates.h"
#include "engine/client/input/UsercmdBuilder.h"
#include "engine/client/testing/ClientFixture.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/server/records/ApplicationSeams.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Engine button records.
constexpr int kLeft = 0, kRight = 1, kForward = 2, kBack = 3, kLookUp = 4, kLookDown = 5, kMoveLeft = 6,
              kMoveRight = 7, kStrafe = 8, kSpeed = 9, kMoveUp = 10, kMoveDown = 11, kMouseLook = 12;

// A cvar that a test sets must be listed here, or its value carries over into the tests that run
// later.
constexpr const char* kBuilderCvars[] = { "cl_yawspeed", "cl_pitchspeed", "cl_anglespeedkey", "cl_run",
    "sensitivity", "cl_mouseAccel", "cl_mouseAccelStyle", "cl_mouseAccelOffset", "cl_showmouserate", "cl_freelook",
    "m_pitch", "m_yaw", "m_forward", "m_side", "m_filter", "in_gameControllerAvailable", "j_pitch", "j_yaw",
    "j_forward", "j_side", "j_up", "j_pitch_axis", "j_yaw_axis", "j_forward_axis", "j_side_axis", "j_up_axis",
    "cl_doubletapdelay" };

// The fake clock in milliseconds. It sits at namespace scope because the clock hook is a lambda
// without captures, which can reach only such variables.
int frameTime = 0;

// Starts each test with default cvars, no button or key held and the clock at 10000, and offers
// helpers that turn one simulated frame into one returned command.
class UsercmdBuilder : public ClientTest::ClientFixture {
protected:
    void SetUp() override
    {
        // The base runs first here and last in TearDown, so the values below are laid over its
        // state and removed before it goes.
        ClientFixture::SetUp();
        for (const char* name : kBuilderCvars)
            Cvar_Reset(name);
        Client::Buttons() = {};
        Keyboard::ResetKeyStatesForTests();
        Client::Static().inputOwners = 0;
        // The factor multiplies mouse motion, so 1 leaves the sensitivity cvar as the only scale
        // until a test picks another.
        Client::Game().cgameUsercmdValues.sensitivityFactor = 1.0f;
        frameTime = 10000;
        // Makes the first command span just the gap given to Build, instead of all 10000 ms since
        // zero.
        Client::Game().usercmdInput.previousStamp = frameTime;
        SV_SetFrameTimeFunction([] { return frameTime; });
    }
    void TearDown() override
    {
        for (const char* name : kBuilderCvars)
            Cvar_Reset(name);
        Client::Buttons() = {};
        Keyboard::ResetKeyStatesForTests();
        // Takes the fake clock out again, so that code running after this test does not read
        // frameTime.
        SV_SetFrameTimeFunction(nullptr);
        ClientFixture::TearDown();
    }

    static constexpr int kFrame = 16;

    // Held since before the frame began: all of the next frame.
    static void Hold(int record)
    {
        Client::ButtonState& button = Client::Buttons()[static_cast<size_t>(record)];
        button.active = true;
        button.pressed = true;
        // The clock still shows the previous command's time here, so the press lies 1000 ms before
        // the interval that the next Build opens and the whole interval counts as held.
        button.downTime = frameTime - 1000;
    }
    // Zeroing msec along with active leaves no held time for the next command. The pressed mark
    // stays as it is, and for the double-tap directions the builder itself clears it.
    static void Release(int record)
    {
        Client::ButtonState& button = Client::Buttons()[static_cast<size_t>(record)];
        button.active = false;
        button.msec = 0;
    }
    // One command, msec after the previous one, in a client frame of frameMsec.
    static userCommand_t Build(int msec = kFrame, int frameMsec = kFrame)
    {
        // The clock moves before the builder runs, so the command covers the msec just passed. The
        // two arguments are separate because the mouse rate follows the gap between commands,
        // while turn keys and controller axes scale with frameMsec.
        frameTime += msec;
        Client::Static().frameMsec = frameMsec;
        CL_BuildUsercmd();
        const Client::ClientGame& cl = Client::Game();
        // The mask picks the newest of the 64 ring entries. The result is a copy, so later
        // commands can't change what a test already holds.
        return cl.commands[static_cast<size_t>(cl.commandNumber & 63)];
    }
    // Yaw is element 1 and pitch element 0. Turning right lowers the yaw and looking up lowers the
    // pitch, which explains the signs in the tables below.
    static float Yaw() { return Client::Game().viewAngles[1]; }
    static float Pitch() { return Client::Game().viewAngles[0]; }
    // Joins the two button bytes into one 16-bit value, so that cgame slot n is simply bit n; slot
    // 9, for example, is bit 1 of the second byte.
    static int Buttons(const userCommand_t& command) { return command.buttons[0] | command.buttons[1] << 8; }
};

// The "speed" key inverts cl_run: the player runs at 127 when exactly one of the two is on and
// walks at 64 otherwise.
TEST_F(UsercmdBuilder, KeyMovementRunsOrWalksAndTruncatesEachAxis)
{
    struct Row {
        const char* name;
        std::vector<int> held;
        const char* run;
        int forward, right, up;
        // Expected state of the bit with value 16 in the first button byte, which goes with the
        // walking speed of 64.
        bool walking;
    };
    const Row rows[] = {
        { "forward runs", { kForward }, "1", 127, 0, 0, false },
        { "speed walks with cl_run 1", { kForward, kSpeed }, "1", 64, 0, 0, true },
        { "no speed walks with cl_run 0", { kForward }, "0", 64, 0, 0, true },
        { "speed runs with cl_run 0", { kForward, kSpeed }, "0", 127, 0, 0, false },
        { "forward and back cancel", { kForward, kBack }, "1", 0, 0, 0, false },
        { "back", { kBack }, "1", -127, 0, 0, false },
        { "sideways", { kMoveRight }, "1", 0, 127, 0, false },
        { "left sideways", { kMoveLeft }, "1", 0, -127, 0, false },
        { "up", { kMoveUp }, "1", 0, 0, 127, false },
        { "down walking", { kMoveDown }, "0", 0, 0, -64, true },
        { "turn keys strafe", { kStrafe, kLeft }, "1", 0, -127, 0, false },
        { "strafe and sideways together are clamped", { kStrafe, kRight, kMoveRight }, "1", 0, 127, 0, false },
        { "turn keys do not move without strafe", { kRight }, "1", 0, 0, 0, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Cvar_Set("cl_run", row.run);
        // Hold only adds keys, so without this the keys of the row before would still count.
        Client::Buttons() = {};
        for (int record : row.held)
            Hold(record);
        const userCommand_t command = Build();
        EXPECT_EQ(command.forwardmove, row.forward);
        EXPECT_EQ(command.rightmove, row.right);
        EXPECT_EQ(command.upmove, row.up);
        EXPECT_EQ((command.buttons[0] & 16) != 0, row.walking);
    }

    // Held for part of the frame: 10 of 16 ms of 127 is 79.375, cut to 79.
    Client::Buttons() = {};
    Cvar_Set("cl_run", "1");
    Client::Buttons()[kForward].active = true;
    // Build adds kFrame to the clock first, so this press lies 10 ms before the time the builder
    // reads.
    Client::Buttons()[kForward].downTime = frameTime + kFrame - 10;
    EXPECT_EQ(Build().forwardmove, 79);
}

TEST_F(UsercmdBuilder, TurnKeysUseTheClientFrameAndTheSpeedFactor)
{
    struct Row {
        const char* name;
        std::vector<int> held;
        float yaw, pitch;
    };
    // 100 ms at 140 degrees a second is 14 degrees, 21 with "speed" at 1.5.
    const Row rows[] = {
        { "right", { kRight }, -14.0f, 0.0f },
        { "left", { kLeft }, 14.0f, 0.0f },
        { "speed", { kRight, kSpeed }, -21.0f, 0.0f },
        { "look up", { kLookUp }, 0.0f, -14.0f },
        { "look down with strafe", { kLookDown, kStrafe }, 0.0f, 14.0f },
        { "strafe stops the yaw", { kStrafe, kRight }, 0.0f, 0.0f },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Turns add to the angles already there, so each row has to start from zero for its
        // expected value to hold.
        Client::Game().viewAngles = {};
        Client::Buttons() = {};
        for (int record : row.held)
            Hold(record);
        // The 16 ms gap and the 100 ms frame differ on purpose: a turn measured by the gap would
        // be 2.24 degrees, not 14.
        Build(kFrame, 100);
        EXPECT_NEAR(Yaw(), row.yaw, 1e-4);
        EXPECT_NEAR(Pitch(), row.pitch, 1e-4);
    }
    Client::Game().viewAngles = {};
    Client::Buttons() = {};
    // The two defaults are equal, so only different speeds show that each axis reads its own cvar:
    // 0.1 s at 50 gives 5 degrees and at 20 gives 2.
    Cvar_Set("cl_yawspeed", "50");
    Cvar_Set("cl_pitchspeed", "20");
    Hold(kLeft);
    Hold(kLookDown);
    Build(kFrame, 100);
    EXPECT_NEAR(Yaw(), 5.0f, 1e-4);
    EXPECT_NEAR(Pitch(), 2.0f, 1e-4);
}

// The cgame's sixteen slots follow the engine's records, from record 13 on.
TEST_F(UsercmdBuilder, ButtonBitsAndTheInterfaceAndKeyDownBits)
{
    // The cgame's slots: active or pressed sets the bit, and the pressed marks go.
    Client::Buttons()[13 + 0].active = true;
    // Pressed without active stands for a tap that began and ended between two commands; it must
    // still reach one command.
    Client::Buttons()[13 + 9].pressed = true;
    Client::Buttons()[13 + 15].active = true;
    Client::Buttons()[13 + 15].pressed = true;
    Client::Buttons()[kForward].pressed = true;
    Client::Buttons()[kMoveUp].pressed = true;
    Client::Buttons()[kSpeed].pressed = true;
    userCommand_t command = Build();
    EXPECT_EQ(Buttons(command), 1 | 1 << 9 | 1 << 15);
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_FALSE(Client::Buttons()[static_cast<size_t>(13 + slot)].pressed) << slot;
    EXPECT_FALSE(Client::Buttons()[kForward].pressed);
    EXPECT_FALSE(Client::Buttons()[kMoveUp].pressed);
    EXPECT_TRUE(Client::Buttons()[kSpeed].pressed) << "not a double-tap direction";
    EXPECT_EQ(Buttons(Build()), 1 | 1 << 15) << "the pressed-only slot is gone";

    Client::Buttons() = {};
    // A real key event is needed because the key-down bit comes from the keyboard's own state, not
    // from the button records. The assertion after it makes an ignored event fail there and not as
    // a missing bit below.
    CL_KeyEvent(Sys::KeyEvent({ Keyboard::Key::CHARACTER, 'q' }, {}, true, false, frameTime));
    ASSERT_GT(Keyboard::KeysDownCount(), 0);
    struct Row {
        int inputOwners;
        int bits;
    };
    // Owners 1, 2 and 3 give the bit of value 2 in place of 128; 4 leaves 128 standing, just as 0
    // does.
    const Row rows[] = { { 0, 128 }, { 1, 2 }, { 2, 2 }, { 3, 2 }, { 4, 128 } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.inputOwners);
        Client::Static().inputOwners = row.inputOwners;
        // These bits follow the current state and are not used up like a pressed mark, so repeated
        // commands must carry the same value.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(Buttons(Build()), row.bits);
    }
    Client::Static().inputOwners = 0;
    Keyboard::ResetKeyStatesForTests();
    EXPECT_EQ(Buttons(Build()), 0) << "no key down";
}

TEST_F(UsercmdBuilder, PressReleasePressIsADoubleTapOfItsDirection)
{
    struct Row {
        int record;
        int direction;
    };
    const Row rows[] = { { kMoveLeft, 1 }, { kMoveRight, 2 }, { kForward, 3 }, { kBack, 4 }, { kMoveUp, 5 } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.direction);
        // Forgets the previous row's tap, which could otherwise suppress this one. That also
        // zeroes previousStamp, so the next line has to set it back to the current time.
        Client::Game().usercmdInput = {};
        Client::Game().usercmdInput.previousStamp = frameTime;
        Client::Buttons() = {};
        Hold(row.record);
        EXPECT_EQ(Build().doubleTap, 0);
        Release(row.record);
        EXPECT_EQ(Build().doubleTap, 0);
        Hold(row.record);
        EXPECT_EQ(Build().doubleTap, row.direction);
        Release(row.record);
        Build(1000);
    }
}

TEST_F(UsercmdBuilder, DoubleTapsNeedTheWindowAndAPauseAfterEachOther)
{
    // Taps at 10016, 10032 and 10048: the window is 250 ms plus the 16 ms frame.
    const auto tap = [](std::vector<int> gaps) {
        // Even entries press "forward" and odd ones release it, with one command after each gap.
        // The result is the last direction reported, or 0. A list of odd length leaves the key
        // held, which is why callers release it before going on.
        int result = 0;
        for (size_t i = 0; i < gaps.size(); ++i) {
            if (i % 2 == 0)
                Hold(kForward);
            else
                Release(kForward);
            const int value = Build(gaps[i]).doubleTap;
            if (value != 0)
                result = value;
        }
        return result;
    };
    EXPECT_EQ(tap({ 16, 16, 16 }), 3);
    const int tapTime = frameTime;
    // Within delay + frame after it: not seen, and nothing recorded for later.
    EXPECT_EQ(tap({ 16, 16, 16, 16, 16 }), 0);
    Release(kForward);
    // The tap came at 10048 and the clock now stands at 10128, so this idle command spans 186 ms
    // and lands at 10314, exactly 266 ms after the tap. The next press follows at 10315.
    Build(tapTime + 266 - frameTime);
    // From then on a new one counts again.
    EXPECT_EQ(tap({ 1, 16, 16 }), 3);

    // A press too long before the release is no first tap.
    Release(kForward);
    Build(1000);
    // The release comes 266 ms after the press, the full delay plus frame, so the limit itself is
    // already too late.
    EXPECT_EQ(tap({ 16, 266, 16 }), 0);

    // Another direction touched in between takes the record.
    Release(kForward);
    Build(1000);
    Hold(kForward);
    Build();
    Release(kForward);
    Build();
    Hold(kBack);
    Build();
    Release(kBack);
    Build();
    // This single press of "forward" comes soon enough after its release to complete a double tap,
    // had "back" not replaced the recorded direction.
    EXPECT_EQ(tap({ 16 }), 0);
}

// Linear acceleration multiplies the motion by sensitivity plus rate times cl_mouseAccel, on top
// of the scale of 3: 50 counts in 20 ms is a rate of 2.5, giving 2 + 2.5 * 0.5 = 3.25. The power
// curve raises rate over offset to cl_mouseAccel: (10 / 5)^2 = 4, so 100 counts become 2 * (100 +
// 4 * 5) = 240, then 720 after the scale and 360 degrees at m_yaw 0.5.
TEST_F(UsercmdBuilder, MouseScalesAccelerationAndTheView)
{
    struct Row {
        const char* name;
        std::function<void()> setUp;
        int gap;
        int dx, dy;
        float yaw, pitch;
        int forward, right;
        // Text the log must contain; when empty, the log must not mention a rate at all.
        const char* log;
    };
    const auto set = [](std::vector<std::pair<const char*, const char*>> values) {
        // Captures the list by value, because the vector passed in is gone by the time the row's
        // setUp runs.
        return [values] {
            for (const auto& [name, value] : values)
                Cvar_Set(name, value);
        };
    };
    // sensitivity 2 and a cgame factor of 1.5 scale by 3; m_yaw 0.5, m_pitch 0.1.
    const Row rows[] = {
        { "no acceleration", set({}), 16, 10, 8, -15.0f, 2.4f, 0, 0, "" },
        { "linear acceleration", set({ { "cl_mouseAccel", "0.5" } }), 20, 30, 40,
            -146.25f /* rate 2.5, x 30 * 3.25 * 3 * 0.5 */, 39.0f, 0, 0, "" },
        { "the rate of 300 ms is that of 200", set({ { "cl_mouseAccel", "1" }, { "cl_showmouserate", "1" } }), 300,
            400, 0, -2400.0f, 0.0f, 0, 0, "rate: 2.000000, accelSensitivity: 4.000000" },
        { "no time counts as a millisecond", set({ { "cl_mouseAccel", "1" }, { "cl_showmouserate", "1" } }), 0, 3, 4,
            -31.5f, 8.4f, 0, 0, "rate: 5.000000, accelSensitivity: 7.000000" },
        { "power curve", set({ { "cl_mouseAccel", "2" }, { "cl_mouseAccelStyle", "1" }, { "cl_showmouserate", "1" } }),
            10, 100, 0, -360.0f, 0.0f, 0, 0, "ratex: 10.000000, ratey: 0.000000, powx: 4.000000, powy: 0.000000" },
        { "power curve with negative motion", set({ { "cl_mouseAccel", "2" }, { "cl_mouseAccelStyle", "1" } }), 10,
            0, -100, 0.0f, -72.0f, 0, 0, "" },
        { "power curve without an offset", set({ { "cl_mouseAccel", "2" }, { "cl_mouseAccelStyle", "1" },
            { "cl_mouseAccelOffset", "0" }, { "cl_showmouserate", "1" } }), 10, 100, 0, -150.0f, 0.0f, 0, 0, "" },
        { "strafe moves", [] { Hold(kStrafe); Hold(kMouseLook); }, 16, 10, 8, 0.0f, 0.0f, -6, 7, "" },
        { "no free look moves forward", set({ { "cl_freelook", "0" } }), 16, 10, 8, -15.0f, 0.0f, -6, 0, "" },
        { "mouse look without free look", [] { Cvar_Set("cl_freelook", "0"); Hold(kMouseLook); }, 16, 10, 8,
            -15.0f, 2.4f, 0, 0, "" },
        { "a pitch jump is cut to 90", set({ { "m_pitch", "1" } }), 16, 0, 40, 0.0f, 90.0f, 0, 0, "" },
        { "and down to -90", set({ { "m_pitch", "1" } }), 16, 0, -40, 0.0f, -90.0f, 0, 0, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* name : kBuilderCvars)
            Cvar_Reset(name);
        Cvar_Set("sensitivity", "2");
        Cvar_Set("m_yaw", "0.5");
        Cvar_Set("m_pitch", "0.1");
        Client::Game().cgameUsercmdValues.sensitivityFactor = 1.5f;
        Client::Game().viewAngles = {};
        Client::Buttons() = {};
        // Has to come after the common values and the cleared buttons: the pitch rows replace
        // m_pitch 0.1 with 1, and the strafe rows hold keys that a later reset would drop.
        row.setUp();
        CL_MouseEvent(row.dx, row.dy);
        std::string log;
        userCommand_t command;
        log = CapturedLog([&] { command = Build(row.gap); });
        EXPECT_NEAR(Yaw(), row.yaw, 1e-3);
        EXPECT_NEAR(Pitch(), row.pitch, 1e-3);
        EXPECT_EQ(command.forwardmove, row.forward);
        EXPECT_EQ(command.rightmove, row.right);
        // The row without an offset has cl_showmouserate on and still expects no rate, since the
        // curve is left out there: the turn is the plain 100 * 3 * 0.5 = 150.
        if (*row.log)
            EXPECT_THAT(log, HasSubstr(row.log));
        else
            EXPECT_THAT(log, Not(HasSubstr("rate")));
        EXPECT_EQ(Build().forwardmove, 0) << "the motion is taken once";
    }
}

TEST_F(UsercmdBuilder, FilteredMouseSpreadsASpikeOverTwoCommands)
{
    // With both scales at 1, one count of motion turns the view by one degree, so the turns below
    // read as counts.
    Cvar_Set("sensitivity", "1");
    Cvar_Set("m_yaw", "1");
    for (const char* filter : { "0", "1" }) {
        SCOPED_TRACE(filter);
        Cvar_Set("m_filter", filter);
        std::vector<float> turns;
        // Filtering averages the current motion with that of the command before: 10 gives 5, then
        // 5, then 0, and the total stays 10. The two empty commands at the end also leave no
        // motion behind for the second pass.
        for (int dx : { 10, 0, 0 }) {
            // Motion to the right lowers the yaw, so the turn is taken as before minus after to
            // come out positive.
            const float before = Yaw();
            CL_MouseEvent(dx, 0);
            Build();
            turns.push_back(before - Yaw());
        }
        const std::vector<float> expected = filter[0] == '1' ? std::vector<float> { 5, 5, 0 } : std::vector<float> { 10, 0, 0 };
        EXPECT_EQ(turns, expected);
    }
}

TEST_F(UsercmdBuilder, ControllerAndJoystickAxes)
{
    struct Row {
        const char* name;
        std::function<void()> setUp;
        std::array<int, 6> axes;
        float yaw, pitch;
        int forward, right, up;
    };
    // 100 ms frames. The joystick: yaw -0.022 on axis 4, side 0.25 on 0, pitch 0.022 on 3,
    // forward -0.25 on 1, up 1 on 2.
    const std::array<int, 6> stick = { 40, -100, 50, 1000, 2000, 0 };
    // Joystick angles are axis times cvar times frame seconds, while moves leave out the time.
    // With "strafe", axis 0 turns by 40 * 0.25 * 0.1 = 1 degree and axis 4 moves by 2000 * -0.022
    // = -44. A game controller axis at 127 turns like a held key, 14 degrees in 100 ms. Moves from
    // axes are cut to -128 to 127, one lower than keys reach.
    const Row rows[] = {
        { "game controller", [] { Cvar_Set("in_gameControllerAvailable", "1"); }, { 10, 20, 30, 0, 127, -127 }, 14.0f,
            -14.0f, 20, 10, 30 },
        { "game controller clamps", [] { Cvar_Set("in_gameControllerAvailable", "1"); }, { 100, -200, 300, 0, 0, 0 },
            0.0f, 0.0f, -128, 100, 127 },
        { "joystick", [] {}, stick, -4.4f, 2.2f, 25, 10, 50 },
        { "joystick with strafe swaps yaw and side", [] { Hold(kStrafe); }, stick, 1.0f, 2.2f, 25, -44, 50 },
        { "joystick with mlook swaps pitch and forward", [] { Hold(kMouseLook); }, stick, -4.4f, 2.5f, 22, 10, 50 },
        { "an axis past the six adds nothing", [] { Cvar_Set("j_yaw_axis", "6"); Cvar_Set("j_up_axis", "-1"); },
            stick, 0.0f, 2.2f, 25, 10, 0 },
        { "joystick sums are clamped", [] {}, { 1000, -1000, 0, 0, 0, 0 }, 0.0f, 0.0f, 127, 127, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (const char* name : kBuilderCvars)
            Cvar_Reset(name);
        Client::Game().viewAngles = {};
        Client::Buttons() = {};
        row.setUp();
        // Writes all six axes, zeros included, so that no row depends on the values of the one
        // before.
        for (int axis = 0; axis < 6; ++axis)
            CL_JoystickEvent(axis, row.axes[static_cast<size_t>(axis)]);
        const userCommand_t command = Build(kFrame, 100);
        EXPECT_NEAR(Yaw(), row.yaw, 1e-3);
        EXPECT_NEAR(Pitch(), row.pitch, 1e-3);
        EXPECT_EQ(command.forwardmove, row.forward);
        EXPECT_EQ(command.rightmove, row.right);
        EXPECT_EQ(command.upmove, row.up);
    }
    // 6 and -1 are the nearest values outside the valid range, so both bounds are checked.
    EXPECT_EQ(Sys::detail::DropMessage([] { CL_JoystickEvent(6, 1); }), "CL_JoystickEvent: bad axis 6");
    EXPECT_EQ(Sys::detail::DropMessage([] { CL_JoystickEvent(-1, 1); }), "CL_JoystickEvent: bad axis -1");
}

TEST_F(UsercmdBuilder, TheCommandCarriesTimeAnglesAndTheCGameBytes)
{
    Client::ClientGame& cl = Client::Game();
    cl.renderTime = 4242;
    cl.viewAngles = { -45.0f, 90.0f, 1.0f };
    // The command's field is a byte, so only the low eight bits arrive: 0x1234 becomes 0x34, and
    // -2 in the flags becomes 0xFE.
    cl.cgameUsercmdValues.userCmdValue = 0x1234;
    cl.cgameUsercmdValues.userCmdFlags = -2;
    const int before = cl.commandNumber;
    const userCommand_t command = Build();
    EXPECT_EQ(cl.commandNumber, before + 1);
    EXPECT_EQ(command.serverTime, 4242);
    // trunc(-8192) in 16 bits, 16384, trunc(182.04).
    EXPECT_EQ(command.angles[0], 57344);
    EXPECT_EQ(command.angles[1], 16384);
    EXPECT_EQ(command.angles[2], 182);
    EXPECT_EQ(command.userCmdValue, 0x34);
    EXPECT_EQ(command.userCmdValue2, 0xFE);
    // The ring wraps at 64.
    for (int i = 0; i < 64; ++i)
        Build();
    EXPECT_EQ(cl.commands[static_cast<size_t>(cl.commandNumber & 63)].serverTime, 4242);
    // The builder increments before it writes, so 63 becomes 64 and lands in slot 0. The new
    // render time tells this command from the 4242 that the loop above left there.
    cl.commandNumber = 63;
    cl.renderTime = 7;
    Build();
    EXPECT_EQ(cl.commands[0].serverTime, 7);
}

} // namespace
