/*
 * Builds the user command of a frame from keys, mouse and controller. CL_MouseEvent and
 * CL_JoystickEvent gather input in the client game's usercmdInput between commands;
 * CL_BuildUsercmd takes it from there, turns the lasting view angles and stores the finished
 * command in a ring. Its steps must keep their order: the button frame length comes before any
 * held fraction is read, and MoveWithKeys assigns the movement values to which mouse and
 * controller then add.
 */
#include "engine/client/input/UsercmdBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/client/input/Buttons.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/input/KeyStates.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/MathTypes.h"
#include "engine/server/records/ApplicationSeams.h"

namespace {

// The longest time one command may account for; CL_BuildUsercmd puts this in place of a longer or
// negative interval.
constexpr int32_t kMaxInputFrameMsec = 200;
constexpr uint8_t kButtonInterfaceOpen = 1 << 1;
constexpr uint8_t kButtonWalking = 1 << 4;
constexpr uint8_t kButtonAnyKeyDown = 1 << 7;

// Engine button records.
enum Button : int {
    // The numbers index Client::Buttons(), so they must match the order in which the records are
    // stored there. The cgame's own buttons follow from Client::kEngineButtons on.
    kLeft = 0,
    kRight = 1,
    kForward = 2,
    kBack = 3,
    kLookUp = 4,
    kLookDown = 5,
    kMoveLeft = 6,
    kMoveRight = 7,
    kStrafe = 8,
    kSpeed = 9,
    kMoveUp = 10,
    kMoveDown = 11,
    kMouseLook = 12,
};

// The button of each double-tap direction 1 to 5.
constexpr int kTapButtons[Client::kDoubleTapDirections] = { -1, kMoveLeft, kMoveRight, kForward, kBack, kMoveUp };

// The client registers these; the views are taken once, which is cheap enough to read on
// every command.
struct Views {
    const LegacyCvar* yawSpeed = View("cl_yawspeed");
    const LegacyCvar* pitchSpeed = View("cl_pitchspeed");
    const LegacyCvar* angleSpeedKey = View("cl_anglespeedkey");
    const LegacyCvar* run = View("cl_run");
    const LegacyCvar* sensitivity = View("sensitivity");
    const LegacyCvar* mouseAccel = View("cl_mouseAccel");
    const LegacyCvar* mouseAccelStyle = View("cl_mouseAccelStyle");
    const LegacyCvar* mouseAccelOffset = View("cl_mouseAccelOffset");
    const LegacyCvar* showMouseRate = View("cl_showmouserate");
    const LegacyCvar* freeLook = View("cl_freelook");
    const LegacyCvar* mousePitch = View("m_pitch");
    const LegacyCvar* mouseYaw = View("m_yaw");
    const LegacyCvar* mouseForward = View("m_forward");
    const LegacyCvar* mouseSide = View("m_side");
    const LegacyCvar* mouseFilter = View("m_filter");
    const LegacyCvar* controllerAvailable = View("in_gameControllerAvailable");
    const LegacyCvar* joyPitch = View("j_pitch");
    const LegacyCvar* joyYaw = View("j_yaw");
    const LegacyCvar* joyForward = View("j_forward");
    const LegacyCvar* joySide = View("j_side");
    const LegacyCvar* joyUp = View("j_up");
    const LegacyCvar* joyPitchAxis = View("j_pitch_axis");
    const LegacyCvar* joyYawAxis = View("j_yaw_axis");
    const LegacyCvar* joyForwardAxis = View("j_forward_axis");
    const LegacyCvar* joySideAxis = View("j_side_axis");
    const LegacyCvar* joyUpAxis = View("j_up_axis");
    const LegacyCvar* doubleTapDelay = View("cl_doubletapdelay");

    // A cvar that is not registered yet is created as "0", so the readers can use the pointers
    // without a check.
    static const LegacyCvar* View(const char* name)
    {
        const LegacyCvar* view = Cvar_FindVar(name);
        return view ? view : Cvar_Get(name, "0", 0);
    }
};

// The first command fills the views. They hold pointers, not values, so changes made later are
// seen, and the cvars have to outlive every later command.
const Views& Cvars()
{
    static const Views views;
    return views;
}

// The record must be a valid index. Entry 0 of kTapButtons is -1, which is why the loops over the
// directions start at 1.
Client::ButtonState& ButtonRecord(int record)
{
    return Client::Buttons()[static_cast<size_t>(record)];
}

// The fraction depends on the frame length given to CL_SetButtonFrameLength, so that call has to
// come first in a command.
float Held(int record)
{
    return Client::CL_ButtonHeldFraction(ButtonRecord(record));
}

bool IsActive(int record)
{
    return ButtonRecord(record).active;
}

int8_t ClampMove(int64_t value)
{
    // The range of the command's signed byte: 127 from the keys plus 64 from the mouse is 191 and
    // becomes 127 instead of wrapping to a negative move.
    return static_cast<int8_t>(std::clamp<int64_t>(value, -128, 127));
}

// Towards zero, as a cast would, but saturating: mouse motion times the factors may leave
// the range of an int, and a NaN counts as 0.
int Trunc(float value)
{
    // The largest float below 2 to the 31st. Converting anything beyond the range of an int would
    // be undefined.
    constexpr float kLimit = 2147483520.0f;
    // A NaN differs from itself; the clamp below would let it through to the cast.
    if (!(value == value))
        return 0;
    return static_cast<int>(std::clamp(value, -kLimit, kLimit));
}

void SetButtonBit(userCommand_t& command, int bit)
{
    // Button 10, for example, is bit 2 of byte 1.
    command.buttons[bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
}

bool IsWalking(const Views& cvars)
{
    // The speed button inverts cl_run: with cl_run on, holding it walks; with cl_run off, letting
    // go of it walks.
    return IsActive(kSpeed) == (cvars.run->intValue != 0);
}

// Seconds of the client frame for the turning keys and the controller.
float TurnSeconds(const Views& cvars)
{
    // This is the client's frame time, not the interval between commands that the held fractions
    // use. A 16 ms frame gives 0.016, or 0.024 with the speed button held and a factor of 1.5.
    float seconds = static_cast<float>(Client::Static().frameMsec) * 0.001f;
    if (IsActive(kSpeed))
        seconds *= cvars.angleSpeedKey->floatValue;
    return seconds;
}

void TurnWithKeys(const Views& cvars, std::array<float, 3>& angles)
{
    const float seconds = TurnSeconds(cvars);
    // With the strafe button held, left and right do not turn; MoveWithKeys reads them as sideways
    // movement instead.
    if (!IsActive(kStrafe)) {
        angles[kYaw] -= seconds * cvars.yawSpeed->floatValue * Held(kRight);
        angles[kYaw] += seconds * cvars.yawSpeed->floatValue * Held(kLeft);
    }
    angles[kPitch] -= seconds * cvars.pitchSpeed->floatValue * Held(kLookUp);
    angles[kPitch] += seconds * cvars.pitchSpeed->floatValue * Held(kLookDown);
}

void SetButtons(userCommand_t& command)
{
    for (int slot = 0; slot < Client::kCGameButtonSlots; ++slot) {
        Client::ButtonState& button = ButtonRecord(Client::kEngineButtons + slot);
        // A button pressed and released between two commands is no longer active, but its pressed
        // flag still gets it into one command. Clearing the flag keeps it out of the next.
        if (button.active || button.pressed)
            SetButtonBit(command, slot);
        button.pressed = false;
    }
    // While the console or the interface owns the input, its bit is sent and a held key is not
    // reported.
    if (Client::Static().inputOwners & (Client::kCatchConsole | Client::kCatchUserInterface))
        command.buttons[0] |= kButtonInterfaceOpen;
    else if (Keyboard::KeysDownCount() > 0)
        command.buttons[0] |= kButtonAnyKeyDown;
    for (int direction = 1; direction < Client::kDoubleTapDirections; ++direction)
        ButtonRecord(kTapButtons[direction]).pressed = false;
}

void MoveWithKeys(const Views& cvars, userCommand_t& command)
{
    float speed = 127.0f;
    if (IsWalking(cvars)) {
        speed = 64.0f;
        command.buttons[0] |= kButtonWalking;
    }
    int side = 0;
    // Turn buttons feed the same sideways sum as the move buttons, so holding both kinds can
    // exceed a byte until ClampMove limits it.
    if (IsActive(kStrafe))
        side = Trunc(static_cast<float>(Trunc(speed * Held(kRight))) - speed * Held(kLeft));
    side = Trunc(static_cast<float>(Trunc(speed * Held(kMoveRight)) + side) - speed * Held(kMoveLeft));
    // The positive part is cut to a whole number before the opposite one is taken off, which can
    // shift the result by one. At speed 127, up held for 0.5 of the frame and down for 0.9 gives
    // 63 - 114.3, so -51; a single cut would give -50.
    const int up = Trunc(static_cast<float>(Trunc(speed * Held(kMoveUp))) - speed * Held(kMoveDown));
    const int forward = Trunc(static_cast<float>(Trunc(speed * Held(kForward))) - speed * Held(kBack));
    command.forwardmove = ClampMove(forward);
    command.rightmove = ClampMove(side);
    command.upmove = ClampMove(up);
    command.doubleTap = 0;
}

void DetectDoubleTap(const Views& cvars, Client::UsercmdInput& input, int32_t now, userCommand_t& command)
{
    // The frame time is added because presses are noticed only once per command. With a delay of
    // 100 and a 16 ms frame the limit is 116 ms.
    const int32_t limit = cvars.doubleTapDelay->intValue + Client::Static().frameMsec;
    // After a double tap nothing is detected or recorded until the limit has passed. A time of 0
    // means that there has been none yet.
    if (input.lastDoubleTapTime != 0 && now - input.lastDoubleTapTime <= limit)
        return;

    // Only the direction touched last keeps its record.
    int latest = 0;
    int32_t latestTime = 0;
    for (int direction = 1; direction < Client::kDoubleTapDirections; ++direction) {
        const int32_t time = std::max(input.tapPressTime[direction], input.tapReleaseTime[direction]);
        // On equal times the lower direction number wins, as a later one must be strictly newer.
        if (time != 0 && (latest == 0 || time > latestTime)) {
            latest = direction;
            latestTime = time;
        }
    }
    for (int direction = 1; direction < Client::kDoubleTapDirections; ++direction) {
        if (direction != latest)
            input.tapPressTime[direction] = input.tapReleaseTime[direction] = 0;
    }

    for (int direction = 1; direction < Client::kDoubleTapDirections; ++direction) {
        int32_t& press = input.tapPressTime[direction];
        int32_t& release = input.tapReleaseTime[direction];
        // Works on the held state at each command, with 0 as "not recorded". With a limit of 116,
        // a press at 1000, a release at 1040 and a press at 1080 make a double tap: 80 and 40 ms
        // are both below it. A first press held for 116 ms or more is forgotten on release, and a
        // completed tap expires 116 ms after its press.
        if (IsActive(kTapButtons[direction])) {
            if (press == 0) {
                press = now;
            } else if (release != 0 && now - press < limit && now - release < limit) {
                press = release = 0;
                command.doubleTap = static_cast<uint8_t>(direction);
                input.lastDoubleTapTime = now;
            }
        } else if (press != 0 && release == 0) {
            if (now - press < limit)
                release = now;
            else
                press = release = 0;
        } else if (now - press >= limit) {
            press = release = 0;
        }
    }
}

float Sign(float value)
{
    return value > 0.0f ? 1.0f : value < 0.0f ? -1.0f : 0.0f;
}

void Accelerate(const Views& cvars, int32_t inputFrameMsec, float& x, float& y)
{
    const float accel = cvars.mouseAccel->floatValue;
    if (accel == 0.0f)
        return;
    // A frame of no time at all counts as one millisecond.
    const auto msec = static_cast<float>(std::max(inputFrameMsec, 1));
    const float sensitivity = cvars.sensitivity->floatValue;
    if (cvars.mouseAccelStyle->intValue == 0) {
        // The rate is the distance per millisecond: 3 and 4 counts in 10 ms give 0.5. Both axes
        // get the same scale, so the direction of the motion is kept.
        const float rate = std::sqrt(x * x + y * y) / msec;
        const float scale = rate * accel + sensitivity;
        x *= scale;
        y *= scale;
        if (cvars.showMouseRate->intValue)
            Log::DefaultLogger().Notice("rate: %f, accelSensitivity: %f", rate, scale);
        return;
    }
    // The curve has doubled the motion at this rate; without a positive one there is no curve.
    const float offset = cvars.mouseAccelOffset->floatValue;
    // Written as a negation so that a NaN is turned away too; zero would divide by zero below.
    if (!(offset > 0.0f))
        return;
    // Here each axis has its own rate, so the faster axis can be raised more than the slower one.
    const float rateX = std::fabs(x) / msec;
    const float rateY = std::fabs(y) / msec;
    const float powX = std::pow(rateX / offset, accel);
    const float powY = std::pow(rateY / offset, accel);
    // With a negative acceleration the power of a zero rate is infinite, and multiplied by Sign's
    // 0 it would be NaN. An axis without motion is left alone.
    if (x != 0.0f)
        x += Sign(x) * powX * offset;
    if (y != 0.0f)
        y += Sign(y) * powY * offset;
    x *= sensitivity;
    y *= sensitivity;
    if (cvars.showMouseRate->intValue)
        Log::DefaultLogger().Notice("ratex: %f, ratey: %f, powx: %f, powy: %f", rateX, rateY, powX, powY);
}

void MoveWithMouse(const Views& cvars, Client::UsercmdInput& input, int32_t inputFrameMsec,
    std::array<float, 3>& angles, userCommand_t& command)
{
    // Two sums take turns: events add to the current one, while the other still holds the motion
    // of the command before.
    const auto slot = static_cast<size_t>(input.mouseSlot & 1);
    float x = static_cast<float>(input.mouseMoveX[slot]);
    float y = static_cast<float>(input.mouseMoveY[slot]);
    if (cvars.mouseFilter->intValue) {
        // The filter averages this command's motion with the previous one's: 10 and 6 counts give
        // 8.
        x = (static_cast<float>(input.mouseMoveX[0]) + static_cast<float>(input.mouseMoveX[1])) * 0.5f;
        y = (static_cast<float>(input.mouseMoveY[0]) + static_cast<float>(input.mouseMoveY[1])) * 0.5f;
    }
    // The slots change over before the return for no motion, so a still frame also takes its turn
    // and the filter fades out. Only the new slot is cleared; the one just read is next time's
    // previous motion.
    input.mouseSlot = static_cast<int32_t>(slot ^ 1);
    input.mouseMoveX[slot ^ 1] = 0;
    input.mouseMoveY[slot ^ 1] = 0;
    if (x == 0.0f && y == 0.0f)
        return;

    Accelerate(cvars, inputFrameMsec, x, y);
    const float scale = cvars.sensitivity->floatValue * Client::Game().cgameUsercmdValues.sensitivityFactor;
    x *= scale;
    y *= scale;

    const auto moveForward = [&] {
        command.forwardmove
            = ClampMove(Trunc(static_cast<float>(command.forwardmove) - y * cvars.mouseForward->floatValue));
    };
    // While strafing, the mouse moves the player on both axes and leaves the view angles as they
    // are.
    if (IsActive(kStrafe)) {
        command.rightmove = ClampMove(Trunc(static_cast<float>(command.rightmove) + x * cvars.mouseSide->floatValue));
        moveForward();
        return;
    }
    angles[kYaw] -= x * cvars.mouseYaw->floatValue;
    // Without mouse look or free look, vertical motion walks forward or back while horizontal
    // motion still turns.
    if (IsActive(kMouseLook) || cvars.freeLook->intValue)
        angles[kPitch] += y * cvars.mousePitch->floatValue;
    else
        moveForward();
}

// An axis number outside the six axes names no axis and adds nothing.
float Axis(const Client::UsercmdInput& input, const LegacyCvar* axisNumber)
{
    const int axis = axisNumber->intValue;
    if (axis < 0 || axis >= Client::kControllerAxes)
        return 0.0f;
    return static_cast<float>(input.controllerAxes[static_cast<size_t>(axis)]);
}

void AddMove(int8_t& move, int amount)
{
    // Each addition is clamped on its own, so the order counts: 127 from the keys plus 50 from the
    // mouse stays 127, and -50 from the controller then leaves 77. The 64-bit sum cannot overflow,
    // whatever axis value was stored.
    move = ClampMove(int64_t {move} + amount);
}

void MoveWithController(const Views& cvars, const Client::UsercmdInput& input, std::array<float, 3>& angles,
    userCommand_t& command)
{
    if (IsWalking(cvars))
        command.buttons[0] |= kButtonWalking;
    float seconds = TurnSeconds(cvars);
    if (cvars.controllerAvailable->intValue) {
        // Scales the axes so that a value of 127 turns at the full speed of cl_pitchspeed or
        // cl_yawspeed. The movement axes below are added unscaled.
        seconds /= 127.0f;
        angles[kPitch] += static_cast<float>(input.controllerAxes[5]) * cvars.pitchSpeed->floatValue * seconds;
        angles[kYaw] += static_cast<float>(input.controllerAxes[4]) * cvars.yawSpeed->floatValue * seconds;
        AddMove(command.rightmove, input.controllerAxes[0]);
        AddMove(command.forwardmove, input.controllerAxes[1]);
        AddMove(command.upmove, input.controllerAxes[2]);
        return;
    }
    const float yawAxis = Axis(input, cvars.joyYawAxis);
    const float sideAxis = Axis(input, cvars.joySideAxis);
    const float pitchAxis = Axis(input, cvars.joyPitchAxis);
    const float forwardAxis = Axis(input, cvars.joyForwardAxis);
    const float yaw = cvars.joyYaw->floatValue;
    const float side = cvars.joySide->floatValue;
    const float pitch = cvars.joyPitch->floatValue;
    const float forward = cvars.joyForward->floatValue;
    // The strafe button swaps the two horizontal axes: the side axis then turns and the yaw axis
    // moves, each keeping its own factor. Mouse look does the same below with the forward and
    // pitch axes.
    if (!IsActive(kStrafe)) {
        angles[kYaw] += seconds * yaw * yawAxis;
        AddMove(command.rightmove, Trunc(side * sideAxis));
    } else {
        angles[kYaw] += seconds * side * sideAxis;
        AddMove(command.rightmove, Trunc(yaw * yawAxis));
    }
    if (IsActive(kMouseLook)) {
        angles[kPitch] += seconds * forward * forwardAxis;
        AddMove(command.forwardmove, Trunc(pitch * pitchAxis));
    } else {
        angles[kPitch] += seconds * pitch * pitchAxis;
        AddMove(command.forwardmove, Trunc(forward * forwardAxis));
    }
    AddMove(command.upmove, Trunc(cvars.joyUp->floatValue * Axis(input, cvars.joyUpAxis)));
}

int32_t AngleToShort(float angle)
{
    // A full turn is 65536 steps and the mask wraps it: 90 degrees give 16384, -90 give 49152, and
    // 450 give 16384 again.
    return Trunc(angle * 65536.0f / 360.0f) & 0xFFFF;
}

} // namespace

void CL_BuildUsercmd()
{
    const Views& cvars = Cvars();
    Client::ClientGame& cl = Client::Game();
    Client::UsercmdInput& input = cl.usercmdInput;
    const int32_t now = SV_FrameTime();
    int32_t inputFrameMsec = now - input.previousStamp;
    // A clock that went back or a long gap counts as 200 ms, which also keeps the divisor for the
    // mouse rate from being negative.
    if (inputFrameMsec < 0 || inputFrameMsec > kMaxInputFrameMsec)
        inputFrameMsec = kMaxInputFrameMsec;
    Client::CL_SetButtonFrameLength(inputFrameMsec);
    input.previousStamp = now;
    ++cl.commandNumber;

    std::array<float, 3>& angles = cl.viewAngles;
    const float oldPitch = angles[kPitch];
    // Starts out all zero, which the steps rely on when they OR in button bits.
    userCommand_t command {};
    TurnWithKeys(cvars, angles);
    SetButtons(command);
    MoveWithKeys(cvars, command);
    DetectDoubleTap(cvars, input, now, command);
    MoveWithMouse(cvars, input, inputFrameMsec, angles, command);
    MoveWithController(cvars, input, angles, command);
    // Limits the change within one command, not the pitch itself: from 10 degrees it may end
    // anywhere between -80 and 100.
    angles[kPitch] = std::clamp(angles[kPitch], oldPitch - 90.0f, oldPitch + 90.0f);

    const Client::CGameUsercmdValues& values = cl.cgameUsercmdValues;
    // Only the low byte is sent, so 300 would arrive as 44.
    command.userCmdValue = static_cast<uint8_t>(values.userCmdValue & 0xFF);
    command.userCmdValue2 = static_cast<uint8_t>(values.userCmdFlags & 0xFF);
    command.serverTime = cl.renderTime;
    command.angles[kPitch] = AngleToShort(angles[kPitch]);
    command.angles[kYaw] = AngleToShort(angles[kYaw]);
    command.angles[kRoll] = AngleToShort(angles[kRoll]);
    // The mask picks the slot, which needs a ring size that is a power of two; the new command
    // overwrites the oldest. The number was raised at the start, so until this line its slot still
    // holds an old command.
    cl.commands[static_cast<size_t>(cl.commandNumber & (Client::kUsercmdRingSize - 1))] = command;
}

void CL_MouseEvent(int dx, int dy)
{
    Client::UsercmdInput& input = Client::Game().usercmdInput;
    const auto slot = static_cast<size_t>(input.mouseSlot & 1);
    const auto add = [](int32_t& sum, int delta) {
        // Adds in 64 bits and stops at the limits of the sum, so a flood of motion cannot wrap to
        // the opposite direction.
        sum = static_cast<int32_t>(std::clamp<int64_t>(int64_t {sum} + delta, INT32_MIN, INT32_MAX));
    };
    add(input.mouseMoveX[slot], dx);
    add(input.mouseMoveY[slot], dy);
}

void CL_JoystickEvent(int axis, int value)
{
    // The store below relies on Sys::Drop not returning for a bad axis.
    if (axis < 0 || axis >= Client::kControllerAxes)
        Sys::Drop("CL_JoystickEvent: bad axis %i", axis);
    // An axis keeps its value until its next event, so a stick held still goes on moving the
    // player; mouse motion is used up instead.
    Client::Game().usercmdInput.controllerAxes[static_cast<size_t>(axis)] = value;
}
