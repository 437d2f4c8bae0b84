#pragma once

#include <cstdint>
#include <functional>

#include "engine/core/event/KeyboardKey.h"

namespace IPC {
class Channel;
}

// Where the input code hands the cgame what it may take. The cgame host fills the consumer
// while its module runs; an empty entry takes nothing (a key offered to an absent cgame is
// not taken). Main thread only.
namespace Client {

struct CGameInputConsumer {
    // Messages 4 and 5: a key press, true when the module took the key, and a release. They
    // refuse a synchronous send themselves.
    std::function<bool(Keyboard::Key key, bool repeat)> keyPress;
    std::function<void(Keyboard::Key key)> keyRelease;
    // Messages 6, 7, 8 and 12 of the event loop, which checks CheckCGameSyncAllowed first.
    std::function<void(int dx, int dy)> mouseMove;
    std::function<void(int x, int y)> mousePos;
    std::function<void(int character)> character;
    std::function<void(bool focused)> focus;
    // The module's channel, when one runs: synchronous sends are refused while it is
    // handling a module message.
    IPC::Channel* channel = nullptr;
};

CGameInputConsumer& CGameInput();

// Drops with "Attempting to send a SyncMessage while handling a Message or in VM toplevel
// with id: 0x%x" when the consumer's channel may not send a synchronous message now.
void CheckCGameSyncAllowed(uint32_t id);

} // namespace Client
