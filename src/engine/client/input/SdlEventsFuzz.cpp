// Arbitrary SDL events, text bytes and all, as any client of the display can send them: every
// event the input queues must be one the event loop can take. The window closes only by the
// quit event, which ends the process and is left out.
#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/client/input/InputStart.h"
#include "engine/client/input/MouseMode.h"
#include "engine/client/input/SdlInput.h"
#include "engine/core/event/EventQueue.h"

namespace {

// The event types the input reads, and one it does not.
constexpr Uint32 kTypes[] = {SDL_KEYDOWN, SDL_KEYUP, SDL_TEXTINPUT, SDL_MOUSEMOTION, SDL_MOUSEBUTTONDOWN,
    SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL, SDL_WINDOWEVENT, SDL_JOYAXISMOTION};

// One type byte, then the bytes of the event after its type.
constexpr size_t kChunk = 1 + sizeof(SDL_Event) - sizeof(Uint32);

bool IsEngineKey(Keyboard::Key key)
{
    switch (key.kind) {
    case Keyboard::Key::NONE:
        return key.id == 0;
    case Keyboard::Key::CHARACTER:
        return key.id >= 0x20 && key.id <= 0x10FFFF;
    case Keyboard::Key::KEYNUM:
        return key.id >= 1 && key.id <= 356;
    case Keyboard::Key::SCANCODE:
        return key.id >= 1 && key.id <= 511;
    default:
        return false;
    }
}

void CheckQueued()
{
    while (auto event = Sys::TakeQueuedEvent()) {
        if (event->type == Sys::kKeyEvent) {
            const auto& key = static_cast<const Sys::KeyEvent&>(*event);
            if (!IsEngineKey(key.key) || !IsEngineKey(key.secondKey)
                || (!key.key.IsValid() && !key.secondKey.IsValid()))
                std::abort();
        } else if (event->type == Sys::kCharEvent) {
            const int character = static_cast<const Sys::CharEvent&>(*event).character;
            if (character < 0 || character > 0x10FFFF || character == 0xFFFD)
                std::abort();
        } else if (event->type < Sys::kConsoleKeyEvent || event->type > Sys::kFocusEvent) {
            std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // SDL's display-less driver: the input needs a window, not a display.
    static SDL_Window* window = [] {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            std::abort();
        SDL_Window* created = SDL_CreateWindow("fuzz", 0, 0, 64, 64, 0);
        if (!created)
            std::abort();
        IN_Init(created);
        return created;
    }();
    (void)window;
    if (size == 0)
        return 0;
    // The first byte chooses the frame: a new cgame's drop or not, and the mouse mode.
    if (data[0] & 1)
        IN_ResetForNewCGame();
    IN_ChangeMouseMode((data[0] >> 1) % 3);
    for (size_t at = 1; at + kChunk <= size; at += kChunk) {
        SDL_Event event;
        event.type = kTypes[data[at] % std::size(kTypes)];
        std::memcpy(reinterpret_cast<uint8_t*>(&event) + sizeof(Uint32), data + at + 1, kChunk - 1);
        SDL_PushEvent(&event);
    }
    IN_HandleSDLEvents();
    CheckQueued();
    IN_EndFrame();
    return 0;
}
