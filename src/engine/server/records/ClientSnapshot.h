#pragma once

#include <cstdint>

#include "engine/network/NetFields.h"

// What the server sent a client in one message of its snapshot ring.
struct clientSnapshot_t {
    // Bytes of areabits in use; bit i set hides area i from the client.
    int32_t areabytes;
    uint8_t areabits[32];
    playerState_t ps;
    int32_t num_entities;
    // Position of the first entity in the running count of the snapshot-entity pool.
    int32_t first_entity;
    // Server times in milliseconds; messageAcked is -1 until the client confirms the frame.
    int32_t messageSent;
    int32_t messageAcked;
    // Bytes of the message before the channel's compression.
    int32_t messageSize;
};
