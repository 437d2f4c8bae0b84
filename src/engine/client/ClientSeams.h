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

// Bits of the client's key catcher.
inline constexpr int kCatchConsole = 0x1;
inline constexpr int kCatchUserInterface = 0x2;
inline constexpr int kCatchCGame = 0x4;

inline constexpr int kJoystickAxes = 6;
inline constexpr int kButtons = 29;

struct ClientState {
    int keyCatchers = 0;
    // Relative mouse motion not yet taken by the user command builder.
    int mouseDx = 0;
    int mouseDy = 0;
    std::array<int, kJoystickAxes> joystickAxes {};
    // Keys marked down by a first press, and how many are held.
    std::set<std::pair<int, int>> keysDown;
    int keysHeld = 0;
    int keyGeneration = 0;
    int team = 0;
    // FIXME: stand-ins of the input and key code that the cgame's start resets: input is
    // dropped until the end of the frame, the focus value last sent to the cgame, the
    // commands bound to run at a key's release and the button records.
    bool dropInputThisFrame = false;
    bool lastFocusSent = true;
    std::map<std::pair<int, int>, std::string> releaseCommands;
    std::array<std::array<int, 4>, kButtons> buttons {};
};

ClientState& State();

// cgame message ids (major 0) that the event loop sends.
inline constexpr uint32_t kCGameMouseMoveMsg = 6;
inline constexpr uint32_t kCGameMousePosMsg = 7;
inline constexpr uint32_t kCGameCharMsg = 8;
inline constexpr uint32_t kCGameFocusMsg = 12;

struct Handlers {
    // Graphical console: toggle (console key), key handler, typing one character.
    std::function<void()> toggleConsole;
    std::function<void(Keyboard::Key)> consoleHandleKey;
    std::function<void(int character)> consoleTypeChar;
    // Keyboard: release all keys, engine shortcuts, bindings and key names.
    std::function<void()> clearKeyStates;
    std::function<bool(Keyboard::Key)> handleSpecialKey;
    std::function<std::optional<std::string>(Keyboard::Key, int team)> getBinding;
    std::function<std::string(Keyboard::Key)> keyToString;
    // Client key paths: a release, and a repeated press routed to console or cgame.
    std::function<void(Keyboard::Key, int time)> keyRelease;
    std::function<void(Keyboard::Key)> routeKeyPress;
    // cgame messages; the synchronous ones are checked by SendSyncToCGame first.
    std::function<bool(Keyboard::Key, bool down)> cgameKeyEvent;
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
