#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "engine/core/event/KeyboardKey.h"

struct msg_t;
struct netAddress_t;
namespace IPC {
class Channel;
}

// FIXME: stands in for the client, its consoles, the cgame host and the server until they
// exist. The event loop reads the client's state here and hands events on through the
// registered functions; an unregistered function takes nothing (a key offered to an absent
// cgame is not taken, a packet for an absent server is lost).
namespace Client {

struct ClientState {
    // FIXME: stand-ins of the input code that the cgame's start resets: input is dropped
    // until the end of the frame, and the focus value last sent to the cgame.
    bool dropInputThisFrame = false;
    bool lastFocusSent = true;
};

ClientState& State();

// cgame message ids (major 0) that the event loop sends.
inline constexpr uint32_t kCGameMouseMoveMsg = 6;
inline constexpr uint32_t kCGameMousePosMsg = 7;
inline constexpr uint32_t kCGameCharMsg = 8;
inline constexpr uint32_t kCGameFocusMsg = 12;

struct Handlers {
    // Graphical console: toggle (console key), key handler, typing one character. Its open
    // state is bit 0 of the client's inputOwners.
    std::function<void()> toggleConsole;
    std::function<void(Keyboard::Key)> consoleHandleKey;
    std::function<void(int character)> consoleTypeChar;
    // cgame messages; the synchronous ones are checked by SendSyncToCGame first.
    std::function<void(int dx, int dy)> cgameMouseMove;
    std::function<void(int x, int y)> cgameMousePos;
    std::function<void(int character)> cgameChar;
    std::function<void(bool focused)> cgameFocus;
    // Network: a datagram for the client, one for the local server.
    std::function<void(const netAddress_t&, msg_t&)> clientPacket;
    std::function<void(const netAddress_t&, msg_t&)> serverPacket;
    // The channel to the cgame, when one runs: synchronous sends are refused while it is
    // handling a module message.
    IPC::Channel* cgameChannel = nullptr;
};

Handlers& GetHandlers();

// Drops with "Attempting to send a SyncMessage while handling a Message or in VM toplevel
// with id: 0x%x" when the cgame's channel may not send a synchronous message now.
void CheckCGameSyncAllowed(uint32_t id);

// Back to a disconnected client with no handlers (tests).
void ResetForTests();

} // namespace Client
