// Joysticks and game controllers as the engine's events. A device reports whatever it likes:
// every count is cut to the state's room, and ball motion saturates.
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>

#include "engine/client/input/KeyNames.h"
#include "engine/client/input/detail/InputState.h"
#include "engine/core/event/EventQueue.h"
#include "engine/core/log/Log.h"
#include "engine/core/os/Clock.h"

namespace Client::detail {

namespace {

// SDL axis values run from -32768 to 32767, so the quotient reaches exactly 1.0 at one end and a
// hair below -1.0 at the other.
constexpr float kAxisRange = 32767.0f;
constexpr int kControllerButtonFirst = 340;
constexpr int kLeftTriggerKey = 355;
constexpr int kRightTriggerKey = 356;
constexpr int kJoystickButtonFirst = 185;

// Each hat's keys for up, right, down and left.
constexpr int kHatKeys[kMaxJoystickHats][4] = {
    {213, 214, 215, 216},
    {209, 210, 211, 212},
    {205, 206, 207, 208},
    {201, 202, 203, 204},
};
// The order must match the columns of kHatKeys: PollHats uses one index for both tables.
constexpr uint8_t kHatDirections[4] = {SDL_HAT_UP, SDL_HAT_RIGHT, SDL_HAT_DOWN, SDL_HAT_LEFT};

// The keys of the digital axis bits 0 to 15: the first axis as the left and right arrows,
// the second as the up and down arrows, the rest as the joystick's axis keys.
constexpr int kAxisBitKeys[16] = {134, 135, 132, 133, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211};

struct StickAxis {
    SDL_GameControllerAxis axis;
    int engineAxis;
    int scale;
};

// A negative scale turns an axis over: left Y pushed to 32767 goes out as -127.
constexpr StickAxis kStickAxes[] = {
    {SDL_CONTROLLER_AXIS_LEFTX, 0, 127},
    {SDL_CONTROLLER_AXIS_LEFTY, 1, -127},
    {SDL_CONTROLLER_AXIS_RIGHTX, 4, -127},
    {SDL_CONTROLLER_AXIS_RIGHTY, 5, 127},
};

struct Trigger {
    SDL_GameControllerAxis axis;
    int key;
};

constexpr Trigger kTriggers[] = {
    {SDL_CONTROLLER_AXIS_TRIGGERLEFT, kLeftTriggerKey},
    {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, kRightTriggerKey},
};

// The second, empty key and the time stamp go with each event; callers pass only changes of state,
// so a held button gives one press and no repeats.
void QueueKey(int keynum, bool down)
{
    Com_QueueEvent(std::make_unique<Sys::KeyEvent>(
        Keyboard::Key {Keyboard::Key::KEYNUM, keynum}, Keyboard::Key {}, down, false, Sys::Milliseconds()));
}

bool IsControllerDebug()
{
    return CvarValue(Input().controllerDebug) != 0.0f;
}

// Queues a key only where a button differs from the state kept in input.buttons. A plain
// joystick's buttons use the same array, which works because PollJoystick reads only one kind of
// device per call.
void PollControllerButtons(InputState& input)
{
    for (int button = 0; button < kMaxControllerButtons; ++button) {
        const uint8_t pressed
            = SDL_GameControllerGetButton(input.controller, static_cast<SDL_GameControllerButton>(button)) != 0;
        if (pressed == input.buttons[static_cast<size_t>(button)])
            continue;
        input.buttons[static_cast<size_t>(button)] = pressed;
        QueueKey(kControllerButtonFirst + button, pressed != 0);
        if (IsControllerDebug()) {
            const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
            Log::DefaultLogger().Notice(
                "GameController button %s = %s", name ? name : "", pressed ? "Pressed" : "Released");
        }
    }
}

// The cgame's movement reads the sticks every frame, so they are sent every call.
void PollControllerSticks(InputState& input)
{
    const float threshold = CvarValue(input.joystickThreshold);
    for (const StickAxis& stick : kStickAxes) {
        const float value = static_cast<float>(SDL_GameControllerGetAxis(input.controller, stick.axis)) / kAxisRange;
        // The cast drops the fraction: 16384 is about 0.50002, times 127 is 63.5, sent as 63. The
        // range is not stretched beyond the dead zone, so with a threshold of 0.15 the smallest
        // value sent is 19, not 1.
        const int sent = std::fabs(value) < threshold ? 0 : static_cast<int>(value * static_cast<float>(stick.scale));
        Com_QueueEvent(std::make_unique<Sys::JoystickEvent>(stick.engineAxis, sent));
        if (IsControllerDebug())
            Log::DefaultLogger().Notice("GameController axis %i = %f", static_cast<int>(stick.axis), value);
    }
}

// Each trigger is reduced to one bit, set while it is pulled past the dead zone, and a key goes
// out when that bit differs from the last poll's. The bits sit at the SDL axis numbers, 4 and 5,
// in the same axisBits that PollAxes fills by another scheme.
void PollControllerTriggers(InputState& input)
{
    const float deadzone = CvarValue(input.triggerDeadzone);
    uint32_t bits = 0;
    for (const Trigger& trigger : kTriggers) {
        const float value = static_cast<float>(SDL_GameControllerGetAxis(input.controller, trigger.axis)) / kAxisRange;
        const uint32_t bit = 1u << trigger.axis;
        // The comparison is strict, so a dead zone of 1 can never be passed: a full pull gives
        // exactly 1.0.
        if (value > deadzone)
            bits |= bit;
        if ((bits & bit) == (input.axisBits & bit))
            continue;
        QueueKey(trigger.key, (bits & bit) != 0);
        if (IsControllerDebug()) {
            const char* name = SDL_GameControllerGetStringForAxis(trigger.axis);
            Log::DefaultLogger().Notice("GameController axis = %s to key = Q:0x%02x(%s), value = %f", name ? name : "",
                trigger.key, Keyboard::KeyToString({Keyboard::Key::KEYNUM, trigger.key}), value);
        }
    }
    // Stored after the loop, so that both triggers are compared with the previous poll.
    input.axisBits = bits;
}

// Adds in 64 bits, where two ints cannot overflow, and then clamps: the largest int plus 1 stays
// the largest int.
int SaturatingAdd(int a, int b)
{
    const int64_t sum = int64_t {a} + b;
    return static_cast<int>(std::clamp<int64_t>(sum, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Ball motion above one count is doubled, as a faster mouse.
int Accelerated(int motion)
{
    // Widened before abs, because the lowest int has no positive counterpart in int. Motions of 1
    // and -1 pass unchanged, 2 becomes 4 and -3 becomes -6.
    return std::abs(int64_t {motion}) > 1 ? SaturatingAdd(motion, motion) : motion;
}

// Sums the motion of all the device's balls into one mouse event. SDL reports a ball's motion
// since it was last asked, so each movement is counted once.
void PollBalls(InputState& input)
{
    int dx = 0;
    int dy = 0;
    const int balls = SDL_JoystickNumBalls(input.joystick);
    for (int ball = 0; ball < balls; ++ball) {
        int ballX = 0;
        int ballY = 0;
        // SDL returns 0 on success; a ball that cannot be read adds nothing.
        if (SDL_JoystickGetBall(input.joystick, ball, &ballX, &ballY) != 0)
            continue;
        dx = SaturatingAdd(dx, ballX);
        dy = SaturatingAdd(dy, ballY);
    }
    if (dx == 0 && dy == 0)
        return;
    Com_QueueEvent(std::make_unique<Sys::MouseEvent>(Accelerated(dx), Accelerated(dy)));
}

void PollButtons(InputState& input)
{
    // SDL answers a failed count with a negative number; min keeps it and the loop does not run.
    // The hats and axes below rely on the same.
    const int count = std::min(SDL_JoystickNumButtons(input.joystick), kMaxJoystickButtons);
    for (int button = 0; button < count; ++button) {
        const uint8_t pressed = SDL_JoystickGetButton(input.joystick, button) != 0;
        if (pressed == input.buttons[static_cast<size_t>(button)])
            continue;
        input.buttons[static_cast<size_t>(button)] = pressed;
        QueueKey(kJoystickButtonFirst + button, pressed != 0);
    }
}

// When a hat changes, each direction of the old value is released before the directions of the new
// one are pressed. A direction held through the change therefore goes up and down again: hat 0
// from up to right-up queues 213 up, 213 down, 214 down.
void PollHats(InputState& input)
{
    const int count = std::min(SDL_JoystickNumHats(input.joystick), kMaxJoystickHats);
    for (int hat = 0; hat < count; ++hat) {
        const uint8_t value = SDL_JoystickGetHat(input.joystick, hat);
        const uint8_t old = input.hats[static_cast<size_t>(hat)];
        if (value == old)
            continue;
        for (int direction = 0; direction < 4; ++direction) {
            if (old & kHatDirections[direction])
                QueueKey(kHatKeys[hat][direction], false);
        }
        for (int direction = 0; direction < 4; ++direction) {
            if (value & kHatDirections[direction])
                QueueKey(kHatKeys[hat][direction], true);
        }
        input.hats[static_cast<size_t>(hat)] = value;
    }
}

// Works in one of two ways, by cvar: analog sends each changed axis as a joystick event, digital
// turns each axis into a pair of keys. Axes inside the threshold count as centred in both.
void PollAxes(InputState& input)
{
    const int count = std::min(SDL_JoystickNumAxes(input.joystick), kMaxJoystickAxes);
    const float threshold = CvarValue(input.joystickThreshold);
    const bool analog = CvarValue(input.joystickUseAnalog) != 0.0f;
    uint32_t bits = 0;
    for (int axis = 0; axis < count; ++axis) {
        const int raw = SDL_JoystickGetAxis(input.joystick, axis);
        const float value = static_cast<float>(raw) / kAxisRange;
        if (analog) {
            // The raw SDL value is sent, not one scaled to 127 as for a controller's sticks. At a
            // threshold of 0.15, 20000 goes out as it is and 3000, about 0.09, as 0.
            const int sent = std::fabs(value) < threshold ? 0 : raw;
            if (sent == input.axes[static_cast<size_t>(axis)])
                continue;
            input.axes[static_cast<size_t>(axis)] = sent;
            Com_QueueEvent(std::make_unique<Sys::JoystickEvent>(axis, sent));
        } else if (value < -threshold) {
            // Axis n owns bit 2n for its negative side and bit 2n+1 for its positive side: axis 2
            // pushed to 20000 sets bit 5, key 201.
            bits |= 1u << (2 * axis);
        } else if (value > threshold) {
            bits |= 1u << (2 * axis + 1);
        }
    }
    if (analog)
        return;
    // The exclusive or leaves the bits that flipped. Axis 0 going from -20000 to 20000 changes
    // bits 0 and 1, so 134 is released and 135 pressed.
    const uint32_t changed = bits ^ input.axisBits;
    // Only bits 0 to 15 have keys, so axes from number 8 on queue nothing in digital mode.
    for (int bit = 0; bit < 16; ++bit) {
        if (changed & (1u << bit))
            QueueKey(kAxisBitKeys[bit], (bits & (1u << bit)) != 0);
    }
    input.axisBits = bits;
}

} // namespace

// An open controller takes precedence and the raw joystick is then not read, so one device never
// reports its buttons twice. SDL's update comes before the reads, which return the state it
// gathered. With neither open the call does nothing.
void PollJoystick()
{
    InputState& input = Input();
    if (input.controller) {
        SDL_GameControllerUpdate();
        PollControllerButtons(input);
        PollControllerSticks(input);
        PollControllerTriggers(input);
        return;
    }
    if (!input.joystick)
        return;
    SDL_JoystickUpdate();
    PollBalls(input);
    PollButtons(input);
    PollHats(input);
    PollAxes(input);
}

// Forgets the remembered state without queueing releases. A button still held at the next poll
// then counts as newly pressed.
void ClearJoystickState()
{
    InputState& input = Input();
    input.buttons = {};
    input.hats = {};
    input.axes = {};
    input.axisBits = 0;
}

} // namespace Client::detail
