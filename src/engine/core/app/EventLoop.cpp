#include "engine/core/app/EventLoop.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/cmd/CmdArgs.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/console/ConsoleField.h"
#include "engine/core/console/ConsoleInput.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/cvar/RunningCvars.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/event/EventQueue.h"
#include "engine/core/log/Log.h"
#include "engine/core/app/Application.h"
#include "engine/core/app/PacketEvent.h"
#include "engine/network/Loopback.h"
#include "engine/network/Message.h"
#include "engine/network/NetChannel.h"
#include "engine/network/NetPacket.h"

namespace {

// Relative mouse motion is summed over one call and delivered once.
struct MouseMotion {
    int dx = 0;
    int dy = 0;
    bool seen = false;
};

// The packet-drop simulation's generator: a linear congruential step on 32 bits.
uint32_t dropSimulationState = 0;

// Legacy cvars that the application's Initialize registers; the views are taken on first
// use, which adopts that registration (or comes before it and is adopted by it).
bool IsServerRunning()
{
    static const LegacyCvar* view = Cvar_Get(kServerRunningCvar.name, kServerRunningCvar.value, 0);
    return view->intValue != 0;
}

float DropSimulation()
{
    static const LegacyCvar* view = Cvar_Get("com_dropsim", "0", 0);
    return view->floatValue;
}

Application::Application& App()
{
    return Application::GetApp();
}

// Drawn from the simulation's generator: true when this packet is to be lost.
bool IsDroppedBySimulation()
{
    float dropSim = DropSimulation();
    if (!(dropSim > 0.0f))
        return false;
    dropSimulationState = dropSimulationState * 69069u + 1u;
    float draw = static_cast<float>(dropSimulationState & 0xFFFF) / 65536.0f;
    return dropSim > draw;
}

// Room for the channel to rewrite a whole reassembled message behind its sequence, though
// no datagram longer than a message is accepted.
std::array<uint8_t, kNetchanMessageCapacity>& PacketBuffer()
{
    static std::array<uint8_t, kNetchanMessageCapacity> buffer;
    return buffer;
}

void DeliverToSide(bool toServer, const netAddress_t& from, msg_t& msg)
{
    const Sys::PacketReceivers& receivers = Sys::GetPacketReceivers();
    const auto& handler = toServer ? receivers.server : receivers.client;
    if (handler)
        handler(from, msg);
}

void DispatchPacket(const Sys::PacketEvent& event)
{
    if (IsDroppedBySimulation())
        return;
    if (event.data.size() > static_cast<size_t>(kMaxMsgLen)) {
        Log::DefaultLogger().Notice("Com_EventLoop: oversize packet");
        return;
    }
    msg_t msg;
    MSG_Init(&msg, PacketBuffer().data(), kNetchanMessageCapacity);
    if (!event.data.empty())
        std::memcpy(msg.data, event.data.data(), event.data.size());
    msg.usedBytes = static_cast<int32_t>(event.data.size());
    DeliverToSide(IsServerRunning(), event.sender, msg);
}

void Dispatch(const Sys::EventBase& event, MouseMotion& motion)
{
    switch (event.type) {
    case Sys::kConsoleKeyEvent:
        App().OnConsoleKey();
        return;
    case Sys::kKeyEvent:
        App().OnKey(static_cast<const Sys::KeyEvent&>(event));
        return;
    case Sys::kCharEvent:
        App().OnChar(static_cast<const Sys::CharEvent&>(event).character);
        return;
    case Sys::kMouseEvent: {
        const auto& mouse = static_cast<const Sys::MouseEvent&>(event);
        motion.dx += mouse.dx;
        motion.dy += mouse.dy;
        motion.seen = true;
        return;
    }
    case Sys::kMousePosEvent: {
        const auto& position = static_cast<const Sys::MousePosEvent&>(event);
        App().OnMousePosition(position.x, position.y);
        return;
    }
    case Sys::kJoystickEvent: {
        const auto& joystick = static_cast<const Sys::JoystickEvent&>(event);
        App().OnJoystick(joystick.axis, joystick.value);
        return;
    }
    case Sys::kConsoleInputEvent:
        Console::BufferConsoleLine(static_cast<const Sys::ConsoleInputEvent&>(event).text);
        return;
    case Sys::kPacketEvent:
        DispatchPacket(static_cast<const Sys::PacketEvent&>(event));
        return;
    case Sys::kFocusEvent:
        App().OnFocus(static_cast<const Sys::FocusEvent&>(event).focused);
        return;
    default:
        Sys::Error("Com_EventLoop: bad event type %i", event.type);
    }
}

void DeliverMouseMotion(const MouseMotion& motion)
{
    if (motion.seen)
        App().OnMouseMotion(motion.dx, motion.dy);
}

// One datagram from the sockets, queued as a packet event; false when none was taken.
bool PollNetwork()
{
    static std::array<uint8_t, kMaxMsgLen> buffer;
    msg_t msg;
    MSG_Init(&msg, buffer.data(), kMaxMsgLen);
    netAddress_t from;
    if (!NET_GetPacket(from, msg))
        return false;
    Com_QueueEvent(std::make_unique<Sys::PacketEvent>(
        from, std::vector<uint8_t>(buffer.begin(), buffer.begin() + msg.usedBytes)));
    return true;
}

void DeliverLoopback()
{
    msg_t msg;
    netAddress_t from;
    auto reset = [&] { MSG_Init(&msg, PacketBuffer().data(), kNetchanMessageCapacity); };
    reset();
    while (NET_GetLoopPacket(netSource_t::client, from, msg)) {
        DeliverToSide(false, from, msg);
        reset();
    }
    while (NET_GetLoopPacket(netSource_t::server, from, msg)) {
        // Nothing listens on the server side while no server runs.
        if (IsServerRunning())
            DeliverToSide(true, from, msg);
        reset();
    }
}

} // namespace

void Com_EventLoop()
{
    MouseMotion motion;
    for (;;) {
        while (std::unique_ptr<Sys::EventBase> event = Sys::TakeQueuedEvent())
            Dispatch(*event, motion);
        // At most one datagram per pass, so that input queued meanwhile is interleaved.
        bool queuedInput = Console::PollInput();
        bool queuedPacket = PollNetwork();
        if (!queuedInput && !queuedPacket)
            break;
    }
    DeliverMouseMotion(motion);
    DeliverLoopback();
}

namespace Sys {

PacketReceivers& GetPacketReceivers()
{
    static PacketReceivers receivers;
    return receivers;
}

void ResetDropSimulation()
{
    dropSimulationState = 0;
}

} // namespace Sys
