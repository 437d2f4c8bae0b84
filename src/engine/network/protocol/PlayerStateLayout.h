#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/network/NetFields.h"

// The few fields of a game's player state that the engine reads, at byte positions every
// game module's player state keeps; the rest of the record is the game's own.
inline constexpr size_t kPsOrigin = 0; // 3 floats
inline constexpr size_t kPsPing = 12;
inline constexpr size_t kPsScore = 16;
inline constexpr size_t kPsViewHeight = 80;
inline constexpr size_t kPsClientNum = 84;
// The int32 pitch of the delta angles, in 1/65536 turns: "centerview" levels the view by it.
// FIXME: nothing fixes this position for the modules yet; the test modules put it here.
inline constexpr size_t kPsDeltaPitch = 116;

template <typename T>
[[nodiscard]] T PlayerStateField(const playerState_t& ps, size_t offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(&ps) + offset, sizeof(T));
    return value;
}
