#pragma once

// Helpers shared by the network library's tests only.

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/errors/Errors.h"
#include "engine/network/Huffman.h"
#include "engine/network/Message.h"

#include "engine/core/testing/DropClockFixture.h"
#include "engine/core/testing/DropMessage.h"

namespace NetworkTest {
using DropTest = Sys::detail::DropClockFixture;
}

namespace NetworkTest {

// A message over a heap buffer of exactly its capacity, so that AddressSanitizer sees any
// access past maxsize.
struct TestMessage {
    explicit TestMessage(int32_t size = kMaxMsgLen)
        : buffer(static_cast<size_t>(size))
    {
        MSG_Init(&msg, buffer.data(), size);
    }
    TestMessage(const TestMessage&) = delete;
    TestMessage& operator=(const TestMessage&) = delete;

    // msg may have been pointed away from buffer: at a loopback slot or a joined message.
    std::vector<uint8_t> Used() const { return {msg.data, msg.data + msg.usedBytes}; }

    std::vector<uint8_t> buffer;
    msg_t msg;
};

// Bits [from, from + count) of a stream, in stream order, as '0' and '1'.
inline std::string BitsOf(const uint8_t* data, int64_t from, int64_t count)
{
    std::string bits;
    for (int64_t p = from; p < from + count; p++)
        bits += ((data[p >> 3] >> (p & 7)) & 1) ? '1' : '0';
    return bits;
}

// The code of a symbol in a tree, read off by the tree walk, in stream order.
inline std::string TreeCodeOf(const huffTree_t& tree, int32_t symbol)
{
    uint8_t scratch[128] = {};
    HuffBitStream stream{scratch, sizeof(scratch), 0, false};
    Huff_OffsetTransmit(tree, symbol, stream);
    return BitsOf(scratch, 0, stream.cursor);
}

inline std::string CodeOfLeaf(const huffTree_t& tree, int32_t symbol)
{
    const huffNode_t* leaf = tree.leafOf[symbol];
    uint8_t scratch[128] = {};
    HuffBitStream stream{scratch, sizeof(scratch), 0, false};
    if (leaf->parent)
        Huff_Transmit(leaf->parent, leaf, stream);
    return BitsOf(scratch, 0, stream.cursor);
}

} // namespace NetworkTest
