#include "engine/client/detail/CGameSyscallTable.h"

#include <utility>

#include "engine/core/errors/Errors.h"

namespace CGameSyscalls {

namespace {

// Every minor number with its kind; a row whose handler is still null is refused as the
// unassigned ones are until its handler lands.
constexpr std::array<Row, kMinorCount> kTable = {{
        /*  0 */ {Kind::Sync, SendClientCommand}, // reliable command
        /*  1 */ {Kind::Sync, UpdateScreen}, // redraw the screen
        /*  2 */ {Kind::Sync, nullptr}, // decal fragments of one projection (renderer)
        /*  3 */ {Kind::Sync, nullptr}, // decal fragments of many projections (renderer)
        /*  4 */ {Kind::Sync, GetCurrentSnapshotNumber}, // current snapshot number and time
        /*  5 */ {Kind::Sync, GetSnapshot}, // get snapshot
        /*  6 */ {Kind::Sync, GetCurrentCmdNumber}, // current usercmd number
        /*  7 */ {Kind::Sync, GetUserCmd}, // get usercmd
        /*  8 */ {Kind::Async, SetUserCmdValue}, // usercmd value, flags, sensitivity
        /*  9 */ {Kind::Sync, nullptr}, // next entity-string token (renderer)
        /* 10 */ {Kind::Async, nullptr}, // register the cgame's buttons (keys)
        /* 11 */ {Kind::Sync, QuoteString}, // quote text
        /* 12 */ {Kind::Sync, nullptr}, // binding team (keys)
        /* 13 */ {Kind::Sync, nullptr}, // register a release command (keys)
        /* 14 */ {Kind::Buffer, nullptr}, // command buffer
        /* 15 */ {Kind::Buffer, nullptr}, // command buffer
        /* 16 */ {Kind::Buffer, nullptr}, // command buffer
        /* 17 */ {Kind::Buffer, nullptr}, // command buffer
        /* 18 */ {Kind::Buffer, nullptr}, // command buffer
        /* 19 */ {Kind::Buffer, nullptr}, // command buffer
        /* 20 */ {Kind::Buffer, nullptr}, // command buffer
        /* 21 */ {Kind::Sync, RegisterSound}, // register a sound
        /* 22 */ {Kind::Buffer, nullptr}, // command buffer
        /* 23 */ {Kind::Buffer, nullptr}, // command buffer
        /* 24 */ {Kind::Buffer, nullptr}, // command buffer
        /* 25 */ {Kind::Buffer, nullptr}, // command buffer
        /* 26 */ {Kind::Buffer, nullptr}, // command buffer
        /* 27 */ {Kind::Buffer, nullptr}, // command buffer
        /* 28 */ {Kind::Buffer, nullptr}, // command buffer
        /* 29 */ {Kind::Async, nullptr}, // alternative shader tokens (renderer)
        /* 30 */ {Kind::Sync, nullptr}, // shader name of a handle (renderer)
        /* 31 */ {Kind::Buffer, nullptr}, // command buffer
        /* 32 */ {Kind::Buffer, nullptr}, // command buffer
        /* 33 */ {Kind::Sync, nullptr}, // second visibility test of two points (renderer)
        /* 34 */ {Kind::Async, nullptr}, // load the world map (renderer)
        /* 35 */ {Kind::Sync, nullptr}, // register a model (renderer)
        /* 36 */ {Kind::Sync, nullptr}, // register a skin (renderer)
        /* 37 */ {Kind::Sync, nullptr}, // register a shader (renderer)
        /* 38 */ {Kind::Unassigned, nullptr}, // not assigned
        /* 39 */ {Kind::Buffer, nullptr}, // command buffer
        /* 40 */ {Kind::Buffer, nullptr}, // command buffer
        /* 41 */ {Kind::Buffer, nullptr}, // command buffer
        /* 42 */ {Kind::Buffer, nullptr}, // command buffer
        /* 43 */ {Kind::Buffer, nullptr}, // command buffer
        /* 44 */ {Kind::Buffer, nullptr}, // command buffer
        /* 45 */ {Kind::Buffer, nullptr}, // command buffer
        /* 46 */ {Kind::Buffer, nullptr}, // command buffer
        /* 47 */ {Kind::Buffer, nullptr}, // command buffer
        /* 48 */ {Kind::Buffer, nullptr}, // command buffer
        /* 49 */ {Kind::Buffer, nullptr}, // command buffer
        /* 50 */ {Kind::Buffer, nullptr}, // command buffer
        /* 51 */ {Kind::Buffer, nullptr}, // command buffer
        /* 52 */ {Kind::Buffer, nullptr}, // command buffer
        /* 53 */ {Kind::Buffer, nullptr}, // command buffer
        /* 54 */ {Kind::Sync, nullptr}, // model bounds (renderer)
        /* 55 */ {Kind::Sync, nullptr}, // tag orientation (renderer)
        /* 56 */ {Kind::Async, nullptr}, // remap a shader (renderer)
        /* 57 */ {Kind::Sync, nullptr}, // visibility test of two points (renderer)
        /* 58 */ {Kind::Sync, nullptr}, // visibility test of many points (renderer)
        /* 59 */ {Kind::Sync, nullptr}, // light at a point (renderer)
        /* 60 */ {Kind::Sync, nullptr}, // register an animation (renderer)
        /* 61 */ {Kind::Sync, nullptr}, // build a skeleton (renderer)
        /* 62 */ {Kind::Sync, nullptr}, // bone index (renderer)
        /* 63 */ {Kind::Sync, nullptr}, // animation frame count (renderer)
        /* 64 */ {Kind::Sync, nullptr}, // animation frame rate (renderer)
        /* 65 */ {Kind::Sync, nullptr}, // register a visibility test (renderer)
        /* 66 */ {Kind::Buffer, nullptr}, // command buffer
        /* 67 */ {Kind::Sync, nullptr}, // visible fraction of a visibility test (renderer)
        /* 68 */ {Kind::Buffer, nullptr}, // command buffer
        /* 69 */ {Kind::Buffer, nullptr}, // command buffer
        /* 70 */ {Kind::Sync, nullptr}, // texture size (renderer)
        /* 71 */ {Kind::Sync, nullptr}, // texture from pixels (renderer)
        /* 72 */ {Kind::Sync, GetInputOwners}, // input owners
        /* 73 */ {Kind::Async, SetInputOwners}, // set input owners
        /* 74 */ {Kind::Sync, nullptr}, // keys bound to commands (keys)
        /* 75 */ {Kind::Sync, nullptr}, // console keys (keys)
        /* 76 */ {Kind::Async, nullptr}, // set the console keys (keys)
        /* 77 */ {Kind::Sync, nullptr}, // character of a scancode (keys)
        /* 78 */ {Kind::Async, nullptr}, // set a binding (keys)
        /* 79 */ {Kind::Async, nullptr}, // clear the key states (keys)
        /* 80 */ {Kind::Async, nullptr}, // release the cgame's buttons (keys)
        /* 81 */ {Kind::Sync, nullptr}, // key states (keys)
        /* 82 */ {Kind::Async, SetMouseMode}, // mouse mode
        /* 83 */ {Kind::Sync, nullptr}, // number of servers in a list (browser)
        /* 84 */ {Kind::Sync, nullptr}, // info string of a server (browser)
        /* 85 */ {Kind::Sync, nullptr}, // ping of a server (browser)
        /* 86 */ {Kind::Async, nullptr}, // mark servers visible (browser)
        /* 87 */ {Kind::Sync, nullptr}, // visible flag of a server (browser)
        /* 88 */ {Kind::Sync, nullptr}, // ping the visible servers (browser)
        /* 89 */ {Kind::Async, nullptr}, // reset the pings of a list (browser)
        /* 90 */ {Kind::Sync, nullptr}, // status of one server (browser)
        /* 91 */ {Kind::Async, nullptr}, // reset the server-status requests (browser)
}};

} // namespace

const std::array<Row, kMinorCount>& Table()
{
    return kTable;
}

void Dispatch(uint32_t minor, IPC::Reader reader, IPC::Channel& channel)
{
    if (minor < kMinorCount) {
        const Row& row = kTable[minor];
        switch (row.kind) {
        case Kind::Sync:
        case Kind::Async:
            if (row.handler) {
                row.handler(std::move(reader), channel);
                return;
            }
            break;
        case Kind::Buffer:
        case Kind::Unassigned:
            break;
        }
    }
    Sys::Drop("Bad CGame QVM syscall minor number: %d", static_cast<int>(minor));
}

} // namespace CGameSyscalls
