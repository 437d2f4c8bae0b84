#pragma once

#include <cstdint>

// One move of a player as the client samples it; the client, the server and the game module
// share this 24-byte layout.
struct userCommand_t {
    int32_t serverTime;
    int32_t angles[3];
    int8_t forwardmove;
    int8_t rightmove;
    int8_t upmove;
    uint8_t doubleTap;
    uint8_t userCmdValue;
    uint8_t userCmdValue2;
    // Button n is bit (n mod 8) of byte n / 8.
    uint8_t buttons[2];
};
static_assert(sizeof(userCommand_t) == 24);
