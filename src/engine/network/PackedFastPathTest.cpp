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
#include "engine/core/testing/DropMessage.h"
#include "engine/network/testing/TestSupport.h"

namespace {

using NetworkTest::TestMessage;

// Reads the field's four bytes as raw bits whatever the member's type is, so all comparisons made
// with it are by bit pattern: 0.0f (slot 0) and -0.0f (slot 0x80000000) count as different.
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
    // One past the last row whose slots differ, so 0 can stand for no change. If rows 2 and 5
    // differ it becomes 6, and rows 0 to 5 are written, the four unchanged ones as a single 0 flag
    // each.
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
            // The float comparison also catches -0.0f, whose slot is not 0. It is sent in the
            // short zero form and loses its sign, which the read test allows for.
            if (value == 0.0f) {
                MSG_WriteBits(msg, 0, 1);
                continue;
            }
            MSG_WriteBits(msg, 1, 1);
            // The range test stands before the cast, which would be undefined for a float too
            // large for an int32_t. Whole values are shifted into 0 to 8191 to fit 13 bits: -4096
            // becomes 0 and 4095 becomes 8191. A NaN fails these comparisons and goes out as its
            // raw 32 bits.
            if (value >= -4096 && value < 4096 && value == std::trunc(value)) {
                MSG_WriteBits(msg, 0, 1);
                MSG_WriteBits(msg, static_cast<int32_t>(value) + 4096, 13);
            } else {
                MSG_WriteBits(msg, 1, 1);
                MSG_WriteBits(msg, slot, 32);
            }
            continue;
        }
        // The whole slot is tested, not just the bits the field keeps. In an 8-bit field a slot of
        // 256 therefore still gets a 1 flag, followed by a value whose kept bits are all 0.
        if (slot == 0) {
            MSG_WriteBits(msg, 0, 1);
            continue;
        }
        MSG_WriteBits(msg, 1, 1);
        MSG_WriteBits(msg, slot, field.bits);
    }
}

// The first three cases ignore the kind of field, so integer fields also receive float bit
// patterns wider than they can carry. The whole floats run from -5000 to 4999, on both sides of
// the 13-bit range, so both float encodings come up.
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
    // A fixed seed makes the rounds repeat exactly, so the round number in the trace is enough to
    // find a failing case again.
    std::mt19937 random(4096);
    for (int round = 0; round < 3000; round++) {
        entityState_t from{};
        from.number = static_cast<int32_t>(random() % kMaxGentities);
        for (const netField_t& field : entityStateFields) {
            const int32_t slot = RandomSlot(random, field);
            std::memcpy(reinterpret_cast<uint8_t*>(&from) + field.offset, &slot, sizeof(slot));
        }
        entityState_t to = from;
        // Picks may repeat a field or draw the value it already has, so this is an upper bound on
        // the changed rows. Odd rounds make at most 8 picks and give short deltas; even rounds may
        // make as many as there are fields.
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
        // Both buffers must begin with the same random bytes. The comparison covers the whole
        // buffer, so it also catches a coder that disturbs bytes before the start or behind the
        // end of the delta.
        plain.buffer = fast.buffer;
        for (TestMessage* m : {&fast, &plain}) {
            // The cursor and the byte count have to agree as they would after earlier writes: a
            // start at bit 20 lies in byte 2 and gives 3 used bytes.
            m->msg.bitPos = start;
            m->msg.usedBytes = start / 8 + 1;
        }
        MSG_WriteDeltaEntity(&fast.msg, &from, &to, true);
        PlainWriteDeltaEntity(&plain.msg, from, to);

        for (size_t i = 0; i < fast.buffer.size(); i++)
            ASSERT_EQ(fast.buffer[i], plain.buffer[i]) << "byte " << i;
        // Near the end some writes no longer fit, so the cursor, the byte count and the overflow
        // flag must match as well as the bytes.
        ASSERT_EQ(fast.msg.bitPos, plain.msg.bitPos);
        ASSERT_EQ(fast.msg.usedBytes, plain.msg.usedBytes);
        ASSERT_EQ(fast.msg.overflowed, plain.msg.overflowed);
    }
}

// An entity delta read one MSG_ReadBits call per element of the stream, after its number.
void PlainReadDeltaEntity(msg_t* msg, const entityState_t& from, entityState_t& to, int32_t number)
{
    if (MSG_ReadBits(msg, 1) == 1) {
        to = {};
        to.number = kRemovedEntityNum;
        return;
    }
    // Copying the base first is what gives unchanged rows, and those past the transmitted count,
    // their values; the loop below stores changed rows only.
    to = from;
    to.number = number;
    if (MSG_ReadBits(msg, 1) == 0)
        return;
    const int32_t lastChanged = MSG_ReadBits(msg, 8);
    // Random bytes can make the 8-bit count as large as 255, and it is about to index
    // entityStateFields, so it is checked before the loop. The cursor test catches a count read
    // from beyond the used bytes.
    if (msg->readPos > msg->usedBytes || lastChanged > kEntityStateFieldCount)
        Sys::Drop("invalid entityState field count");
    for (int row = 0; row < lastChanged; row++) {
        const netField_t& field = entityStateFields[row];
        if (MSG_ReadBits(msg, 1) == 0)
            continue;
        int32_t slot = 0;
        // The zero flag is shared by floats and integers. Only a nonzero float has the further
        // flag that chooses between 13 and 32 bits, so the order of these branches is the order of
        // the bits in the stream.
        if (MSG_ReadBits(msg, 1) == 0) {
            slot = 0;
        } else if (field.bits != kFloatFieldBits) {
            slot = MSG_ReadBits(msg, field.bits);
        } else if (MSG_ReadBits(msg, 1) == 0) {
            // Undoes the shift of the writer: 8191 becomes 4095.0f and 0 becomes -4096.0f, stored
            // again as float bits.
            slot = std::bit_cast<int32_t>(static_cast<float>(MSG_ReadBits(msg, 13) - 4096));
        } else {
            slot = MSG_ReadBits(msg, 32);
        }
        std::memcpy(reinterpret_cast<uint8_t*>(&to) + field.offset, &slot, sizeof(slot));
    }
}

// Deltas written by the plain rules, and random bytes, read both ways from anywhere in the
// buffer and above all from its last bytes, where the reader must hand over to the careful
// reads: the same states, cursors and drops.
TEST(PackedFastPath, EntityDeltaReadsMatchPlainReadsUpToTheBuffersEnd)
{
    constexpr int32_t kSize = 512;
    std::mt19937 random(8192);
    for (int round = 0; round < 3000; round++) {
        entityState_t from{};
        for (const netField_t& field : entityStateFields) {
            const int32_t slot = RandomSlot(random, field);
            std::memcpy(reinterpret_cast<uint8_t*>(&from) + field.offset, &slot, sizeof(slot));
        }
        entityState_t to = from;
        // The number differs from the base's in nearly all rounds, so a reader that kept the
        // base's number would be caught.
        to.number = static_cast<int32_t>(random() % kMaxGentities);
        for (unsigned i = 0, changes = 1 + random() % 12; i < changes; i++) {
            const netField_t& field = entityStateFields[random() % kEntityStateFieldCount];
            const int32_t slot = RandomSlot(random, field);
            std::memcpy(reinterpret_cast<uint8_t*>(&to) + field.offset, &slot, sizeof(slot));
        }
        const int32_t start = round % 2 ? static_cast<int32_t>(random() % (8 * (kSize - 40)))
                                        : static_cast<int32_t>(8 * (kSize - 400) + random() % (8 * 400));
        // Every fifth round is alternately even and odd, so random bytes are read from both ranges
        // of starts.
        const bool garbage = round % 5 == 0;
        SCOPED_TRACE(testing::Message() << "round " << round << ", from bit " << start << (garbage ? ", random bytes" : ""));

        TestMessage written(kSize);
        for (uint8_t& byte : written.buffer)
            byte = static_cast<uint8_t>(random());
        // Writes OR their first bits into the byte they begin in.
        written.buffer[static_cast<size_t>(start / 8)] &= static_cast<uint8_t>((1u << (start % 8)) - 1);
        written.msg.bitPos = start;
        written.msg.usedBytes = start / 8 + 1;
        if (!garbage)
            PlainWriteDeltaEntity(&written.msg, from, to);
        // Random bytes have no written length, so the whole buffer counts as used and the readers
        // may run up to its end.
        written.msg.usedBytes = garbage ? kSize : written.msg.usedBytes;

        TestMessage fast(kSize);
        TestMessage plain(kSize);
        fast.buffer = written.buffer;
        plain.buffer = written.buffer;
        entityState_t fastTo{};
        entityState_t plainTo{};
        for (TestMessage* m : {&fast, &plain}) {
            m->msg.usedBytes = written.msg.usedBytes;
            m->msg.bitPos = start;
            m->msg.readPos = start / 8 + 1;
        }
        // The delta readers take the entity number as an argument, so it is read from both
        // messages first, which also leaves both cursors just behind it.
        const int32_t number = MSG_ReadBits(&fast.msg, kGentityNumBits);
        ASSERT_EQ(MSG_ReadBits(&plain.msg, kGentityNumBits), number);
        const std::string fastDrop = Sys::detail::DropMessage([&] { MSG_ReadDeltaEntity(&fast.msg, &from, &fastTo, number); });
        const std::string plainDrop = Sys::detail::DropMessage([&] { PlainReadDeltaEntity(&plain.msg, from, plainTo, number); });
        // Comparing the texts catches a drop on one side only as well as two different drops. The
        // cursors are compared even after a drop, but the states are not.
        ASSERT_EQ(fastDrop, plainDrop);
        ASSERT_EQ(fast.msg.bitPos, plain.msg.bitPos);
        ASSERT_EQ(fast.msg.readPos, plain.msg.readPos);
        if (!fastDrop.empty())
            continue;
        // Comparing bytes tells -0.0 from +0.0 and lets a NaN equal itself, which comparing floats
        // would not.
        ASSERT_EQ(std::memcmp(&fastTo, &plainTo, sizeof(entityState_t)), 0);
        // Agreement alone would not show that both readers are right, so complete deltas are also
        // checked against the state that was sent. An overflowed one has lost writes and cannot
        // be.
        if (!garbage && !written.msg.overflowed) {
            // A changed float arrives as it was, -0.0 as +0.0; a changed integer as its low
            // bits; the rest as in the base.
            for (const netField_t& field : entityStateFields) {
                int32_t sent = SlotOf(to, field);
                // An unchanged slot comes from the base at full width, even if it holds more bits
                // than the field could have carried.
                if (sent == SlotOf(from, field)) {
                    ASSERT_EQ(SlotOf(fastTo, field), sent) << field.name;
                    continue;
                }
                if (field.bits == kFloatFieldBits && std::bit_cast<float>(sent) == 0.0f)
                    sent = 0;
                // A negative width marks a signed field, whose top kept bit is extended. With bits
                // -8, a slot of 200 (0xC8) has bit 7 set and is expected as 0xFFFFFFC8, which is
                // -56. Width 32 is left out because shifting by 32 is undefined.
                const int width = field.bits < 0 ? -field.bits : field.bits;
                if (field.bits != kFloatFieldBits && width < 32) {
                    const uint32_t low = static_cast<uint32_t>(sent) & ((1u << width) - 1);
                    const bool negative = field.bits < 0 && (low >> (width - 1)) != 0;
                    sent = static_cast<int32_t>(negative ? low | ~0u << width : low);
                }
                ASSERT_EQ(SlotOf(fastTo, field), sent) << field.name;
            }
        }
    }
}

// One value of bits bits read by the rules alone: raw bits lowest first, then each byte
// decoded by walking the static tree, every bit beyond the buffer's capacity a 0.
int32_t PlainReadBits(HuffBitStream& in, int32_t bits)
{
    const int width = bits < 0 ? -bits : bits;
    uint32_t value = 0;
    // The bits that do not fill a byte come first: a width of 13 reads 5 raw bits, then one coded
    // byte placed at bit 5. The rest is a multiple of 8, so the second loop ends exactly at width.
    const int raw = width & 7;
    for (int i = 0; i < raw; i++)
        value |= static_cast<uint32_t>(in.GetBit()) << i;
    for (int i = raw; i < width; i += 8)
        value |= static_cast<uint32_t>(Huff_Receive(Huff_DecompressionTree(), in)) << i;
    if (bits < 0 && width < 32 && ((value >> (width - 1)) & 1))
        value |= ~0u << width;
    return static_cast<int32_t>(value);
}

// Both readers go through the same bytes in step with random widths, and are compared after each
// read, so a failure points at the first read that differs.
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
        // Reads continue to start until 64 bits past the capacity: a 10-byte buffer is read until
        // the cursor reaches bit 144, well into the zeros that stand for missing bits.
        while (in.cursor < 8 * size + 64) {
            const auto width = static_cast<int32_t>(1 + random() % 32);
            // About half of the widths below 32 are negated to ask for a signed value; 32 stays
            // positive.
            const int32_t bits = width < 32 && random() % 2 ? -width : width;
            const int32_t expected = PlainReadBits(in, bits);
            ASSERT_EQ(MSG_ReadBits(&m.msg, bits), expected) << bits << " bits";
            ASSERT_EQ(m.msg.bitPos, in.cursor);
            ASSERT_EQ(m.msg.readPos, in.cursor / 8 + 1);
        }
    }
}

} // namespace
