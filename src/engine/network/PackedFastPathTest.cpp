// The word-at-a-time coders against the plain rules of the stream, on random data placed
// all over the buffer and above all near its end, where the fast paths must hand over to the
// careful ones without a bit of difference.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/network/DeltaState.h"
#include "engine/network/Huffman.h"
#include "engine/network/Message.h"
#include "engine/network/testing/TestSupport.h"

namespace {

using NetworkTest::TestMessage;

int32_t SlotOf(const entityState_t& state, const netField_t& field)
{
    int32_t slot;
    std::memcpy(&slot, reinterpret_cast<const uint8_t*>(&state) + field.offset, sizeof(slot));
    return slot;
}

// An entity delta written one MSG_WriteBits call per element of the stream: the number, the
// removed and changed flags, the row count, then per row its changed flag and its value.
void PlainWriteDeltaEntity(msg_t* msg, const entityState_t& from, const entityState_t& to)
{
    int lastChanged = 0;
    for (int row = 0; row < kEntityStateFieldCount; row++) {
        if (SlotOf(from, entityStateFields[row]) != SlotOf(to, entityStateFields[row]))
            lastChanged = row + 1;
    }
    MSG_WriteBits(msg, to.number, kGentityNumBits);
    MSG_WriteBits(msg, 0, 1);
    if (lastChanged == 0) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, lastChanged, 8);
    for (int row = 0; row < lastChanged; row++) {
        const netField_t& field = entityStateFields[row];
        const int32_t slot = SlotOf(to, field);
        if (SlotOf(from, field) == slot) {
            MSG_WriteBits(msg, 0, 1);
            continue;
        }
        MSG_WriteBits(msg, 1, 1);
        if (field.bits == kFloatFieldBits) {
            const float value = std::bit_cast<float>(slot);
            if (value == 0.0f) {
                MSG_WriteBits(msg, 0, 1);
                continue;
            }
            MSG_WriteBits(msg, 1, 1);
            if (value >= -4096 && value < 4096 && value == std::trunc(value)) {
                MSG_WriteBits(msg, 0, 1);
                MSG_WriteBits(msg, static_cast<int32_t>(value) + 4096, 13);
            } else {
                MSG_WriteBits(msg, 1, 1);
                MSG_WriteBits(msg, slot, 32);
            }
            continue;
        }
        if (slot == 0) {
            MSG_WriteBits(msg, 0, 1);
            continue;
        }
        MSG_WriteBits(msg, 1, 1);
        MSG_WriteBits(msg, slot, field.bits);
    }
}

int32_t RandomSlot(std::mt19937& random, const netField_t& field)
{
    switch (random() % 4) {
    case 0: return 0;
    case 1: return std::bit_cast<int32_t>(static_cast<float>(static_cast<int32_t>(random() % 10000) - 5000));
    case 2: return std::bit_cast<int32_t>(static_cast<float>(random() % 100000) / 64.0f);
    default: return static_cast<int32_t>(random() & (field.bits == 32 || field.bits == 0 ? ~0u : (1u << field.bits) - 1));
    }
}

TEST(PackedFastPath, EntityDeltasMatchPlainWritesUpToTheBuffersEnd)
{
    constexpr int32_t kSize = 512; // more than the longest entity delta
    std::mt19937 random(4096);
    for (int round = 0; round < 3000; round++) {
        entityState_t from{};
        from.number = static_cast<int32_t>(random() % kMaxGentities);
        for (const netField_t& field : entityStateFields) {
            const int32_t slot = RandomSlot(random, field);
            std::memcpy(reinterpret_cast<uint8_t*>(&from) + field.offset, &slot, sizeof(slot));
        }
        entityState_t to = from;
        const unsigned changes = 1 + random() % (round % 2 ? 8 : kEntityStateFieldCount);
        for (unsigned i = 0; i < changes; i++) {
            const netField_t& field = entityStateFields[random() % kEntityStateFieldCount];
            const int32_t slot = RandomSlot(random, field);
            std::memcpy(reinterpret_cast<uint8_t*>(&to) + field.offset, &slot, sizeof(slot));
        }
        // Half the starts lie in the last 400 bytes, where the delta runs into the margin.
        const int32_t start = round % 2 ? static_cast<int32_t>(random() % (8 * kSize))
                                        : static_cast<int32_t>(8 * (kSize - 400) + random() % (8 * 400));
        SCOPED_TRACE(testing::Message() << "round " << round << ", from bit " << start);

        TestMessage fast(kSize);
        TestMessage plain(kSize);
        for (uint8_t& byte : fast.buffer)
            byte = static_cast<uint8_t>(random());
        plain.buffer = fast.buffer;
        for (TestMessage* m : {&fast, &plain}) {
            m->msg.bitPos = start;
            m->msg.usedBytes = start / 8 + 1;
        }
        MSG_WriteDeltaEntity(&fast.msg, &from, &to, true);
        PlainWriteDeltaEntity(&plain.msg, from, to);

        for (size_t i = 0; i < fast.buffer.size(); i++)
            ASSERT_EQ(fast.buffer[i], plain.buffer[i]) << "byte " << i;
        ASSERT_EQ(fast.msg.bitPos, plain.msg.bitPos);
        ASSERT_EQ(fast.msg.usedBytes, plain.msg.usedBytes);
        ASSERT_EQ(fast.msg.overflowed, plain.msg.overflowed);
    }
}

// One value of bits bits read by the rules alone: raw bits lowest first, then each byte
// decoded by walking the static tree, every bit beyond the buffer's capacity a 0.
int32_t PlainReadBits(HuffBitStream& in, int32_t bits)
{
    const int width = bits < 0 ? -bits : bits;
    uint32_t value = 0;
    const int raw = width & 7;
    for (int i = 0; i < raw; i++)
        value |= static_cast<uint32_t>(in.GetBit()) << i;
    for (int i = raw; i < width; i += 8)
        value |= static_cast<uint32_t>(Huff_Receive(Huff_DecompressionTree(), in)) << i;
    if (bits < 0 && width < 32 && ((value >> (width - 1)) & 1))
        value |= ~0u << width;
    return static_cast<int32_t>(value);
}

TEST(PackedFastPath, ReadsMatchTheTreeWalkUpToAndPastTheBuffersEnd)
{
    std::mt19937 random(57);
    for (int round = 0; round < 2000; round++) {
        const auto size = static_cast<int32_t>(1 + random() % 40);
        TestMessage m(size);
        for (uint8_t& byte : m.buffer)
            byte = static_cast<uint8_t>(random());
        m.msg.usedBytes = size;
        m.msg.bitPos = static_cast<int32_t>(random() % (8 * size));
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << size << " bytes from bit " << m.msg.bitPos);
        HuffBitStream in{m.buffer.data(), size, m.msg.bitPos, false};
        while (in.cursor < 8 * size + 64) {
            const auto width = static_cast<int32_t>(1 + random() % 32);
            const int32_t bits = width < 32 && random() % 2 ? -width : width;
            const int32_t expected = PlainReadBits(in, bits);
            ASSERT_EQ(MSG_ReadBits(&m.msg, bits), expected) << bits << " bits";
            ASSERT_EQ(m.msg.bitPos, in.cursor);
            ASSERT_EQ(m.msg.readPos, in.cursor / 8 + 1);
        }
    }
}

} // namespace
