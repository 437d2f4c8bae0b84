#pragma once

#include <functional>

#include "engine/core/event/KeyboardKey.h"

// FIXME: the graphical console registers these once it is drawn and edited by the client;
// until then a handler left empty takes nothing. Its open state is the kCatchConsole bit of
// the client's inputOwners.
namespace Client {

struct GraphicalConsoleHandlers {
    // The console key.
    std::function<void()> toggle;
    // A key pressed while the console is open.
    std::function<void(Keyboard::Key)> handleKey;
    // One printable character typed while it is open or no server is connected.
    std::function<void(int character)> typeChar;
};

GraphicalConsoleHandlers& GraphicalConsole();

} // namespace Client
