#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/network/Message.h"
#include "engine/network/NetFields.h"

// The fixed sizes of the server's records.

inline constexpr int kMaxClients = 64; // sv_maxclients stays within 1..64
inline constexpr int kMaxConfigstrings = 1024;
// Entities one client slot may hold in the snapshot-entity pool.
inline constexpr int kPoolEntitiesPerClient = 2048;
// Entity numbers run 0..kMaxGentities - 1 (from the delta coding's 13-bit numbers).
static_assert(kMaxGentities == 8192);

// Reliable server commands: a ring per client, each slot a text of at most 1023 characters
// (kMaxStringChars bytes).
static_assert(kMaxStringChars == 1024);
inline constexpr int kMaxReliableCommands = 256;
// The longest command text that is queued.
inline constexpr size_t kMaxServerCommandLength = kMaxStringChars - 2;

// Texts of a client slot.
inline constexpr int kMaxNameLength = 128;
inline constexpr int kMaxPublicKeyLength = 512;

// Frames of a client's snapshot ring.
inline constexpr int kPacketBackup = 32;
