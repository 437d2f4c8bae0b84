// Reads random bytes as a received message, packed or out of band, with widths drawn from the
// input itself. The buffer is exactly as large as the input, so AddressSanitizer reports any
// read past maxsize.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/network/Message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const bool outOfBand = data[0] & 1;
    const auto usedBytes = static_cast<int32_t>(size - (data[0] >> 1) % size); // may stop short of the buffer
    std::vector<uint8_t> buffer(data + 1, data + size);
    msg_t msg;
    MSG_Init(&msg, buffer.data(), static_cast<int32_t>(buffer.size()));
    msg.usedBytes = std::min(usedBytes, static_cast<int32_t>(buffer.size()));
    msg.outOfBand = outOfBand;

    uint32_t state = data[1] * 2654435761u + static_cast<uint32_t>(size);
    for (int i = 0; i < 200; i++) {
        state = state * 1664525u + 1013904223u;
        const uint32_t pick = state >> 8;
        int32_t width = outOfBand ? (8 << (pick % 3)) : static_cast<int32_t>(1 + pick % 32);
        if (pick & 0x100000)
            width = -width;
        switch ((pick >> 12) % 6) {
        case 0: {
            const int32_t c = MSG_ReadByte(&msg);
            if (c < -1 || c > 255)
                std::abort();
            break;
        }
        case 1: (void)MSG_ReadShort(&msg); break;
        case 2: (void)MSG_ReadString(&msg); break;
        case 3: {
            uint8_t bytes[16];
            MSG_ReadData(&msg, bytes, static_cast<int32_t>(pick % 17));
            break;
        }
        default: (void)MSG_ReadBits(&msg, width); break;
        }
    }
    // Past the end the typed readers keep answering -1.
    msg.readPos = msg.usedBytes + 1;
    msg.bitPos = 8 * (msg.usedBytes + 1);
    if (MSG_ReadLong(&msg) != -1)
        std::abort();
    return 0;
}
