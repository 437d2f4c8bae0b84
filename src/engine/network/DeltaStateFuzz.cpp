// Reads random bytes as a received snapshot body: entity deltas (each behind its 13-bit
// number) and player-state deltas against a table with every coding, in an order the input
// picks. The buffer is exactly as large as the input, so AddressSanitizer reports any read
// past it; a drop ends the message, as it ends the game.

#include <cstdint>
#include <vector>

#include "engine/core/errors/Errors.h"
#include "engine/network/DeltaState.h"

namespace {

void SetUpOnce()
{
    static const bool done = [] {
        MSG_InitNetcodeTable({{"commandTime", 0, 32, 0}, {"origin[0]", 4, 0, 0}, {"stats", 8, kArrayFieldBits, 0},
                                 {"delta_angles[0]", 72, -16, 0}, {"weapon", 76, 8, 0}, {"last", 596, 1, 0}},
            600);
        return true;
    }();
    (void)done;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpOnce();
    if (size < 2)
        return 0;
    std::vector<uint8_t> buffer(data + 1, data + size);
    msg_t msg;
    MSG_Init(&msg, buffer.data(), static_cast<int32_t>(buffer.size()));
    msg.usedBytes = msg.maxsize;
    const uint8_t order = data[0];

    entityState_t entity{};
    playerState_t player{};
    try {
        for (int i = 0; i < 64 && msg.readPos <= msg.usedBytes; i++) {
            if ((order >> (i % 8)) & 1) {
                const playerState_t base = player;
                MSG_ReadDeltaPlayerstate(&msg, &base, &player);
                continue;
            }
            const int32_t number = MSG_ReadBits(&msg, kGentityNumBits);
            const entityState_t base = entity;
            MSG_ReadDeltaEntity(&msg, &base, &entity, number);
        }
    } catch (const Sys::DropErr&) {
    }
    return 0;
}
