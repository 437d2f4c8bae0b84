#pragma once

#include <cstddef>

// Bytes of the module's player state that the engine reads itself. The module lays the
// player state out; these are the positions that the engine and the modules agree on.
namespace Client {

// The int32 pitch of the delta angles, in 1/65536 turns: "centerview" levels the view by it.
// FIXME: nothing fixes this position for the modules yet; the test modules put it here.
inline constexpr size_t kPlayerStateDeltaPitch = 116;

} // namespace Client
