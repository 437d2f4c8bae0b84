// Decompresses random packets in buffers exactly as large as the input (AddressSanitizer
// reports any access past maxsize), and checks that compressing the same bytes and
// decompressing them gives them back.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/network/Huffman.h"
#include "engine/network/Message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > kMaxMsgLen)
        return 0;
    // The first byte decides how much of the buffer the packet fills.
    const size_t capacity = size - 1;
    const size_t used = capacity - std::min<size_t>(capacity, data[0] % 16);
    {
        std::vector<uint8_t> buffer(data + 1, data + size);
        msg_t msg;
        MSG_Init(&msg, buffer.data(), static_cast<int32_t>(capacity));
        msg.usedBytes = static_cast<int32_t>(used);
        Huff_Decompress(&msg);
        if (msg.usedBytes > msg.maxsize)
            std::abort();
    }
    {
        std::vector<uint8_t> buffer(data + 1, data + size);
        msg_t msg;
        MSG_Init(&msg, buffer.data(), static_cast<int32_t>(capacity));
        msg.usedBytes = static_cast<int32_t>(used);
        Huff_Compress(&msg);
        if (msg.overflowed)
            return 0;
        Huff_Decompress(&msg);
        if (static_cast<size_t>(msg.usedBytes) != used || (used > 0 && std::memcmp(buffer.data(), data + 1, used) != 0))
            std::abort();
    }
    return 0;
}
