#pragma once

#include <cstdint>
#include <cstring>

#include "engine/network/Message.h"
#include "engine/network/detail/FixedCode.h"

// The word-at-a-time pieces of packed coding, shared by the message coder and the delta coder's
// runs. Each is exactly what the bit-by-bit rules give, for a caller that has made sure the
// bytes it touches are inside the buffer.

namespace Net::detail {

// Packed writes stop with this many bytes to spare, more than any single value can take.
inline constexpr int32_t kWriteMargin = 32;

// Whether bits more bits can go from the cursor on with none of the writes that would make
// them up dropped: the room of the message and that left after the last of them both keep
// the write margin.
[[nodiscard]] inline bool HasRoomFor(const msg_t* msg, int64_t bits)
{
    const int64_t end = static_cast<int64_t>(msg->bitPos) + bits;
    return !msg->outOfBand && msg->bitPos >= 0 && msg->maxsize - msg->usedBytes >= kWriteMargin
        && msg->maxsize - (end / 8 + 1) >= kWriteMargin;
}

// Appends count (at most 32) bits, lowest first. A byte is cleared when its bit 0 is
// written; bits written into a byte already begun are OR-ed in. Bytes beyond the last one
// touched are left alone. For a caller that made sure 8 bytes from
// the cursor's byte on are inside the buffer: the bytes go as one word merged with what is kept.
[[gnu::always_inline]] inline void PutWordBits(msg_t* msg, uint32_t bits, int count)
{
    uint8_t* out = msg->data + (msg->bitPos >> 3);
    const int shift = msg->bitPos & 7;
    const uint64_t window = (static_cast<uint64_t>(bits) & ((uint64_t{1} << count) - 1)) << shift;
    const int touched = (shift + count + 7) >> 3; // at most 5
    uint64_t keep = ~((uint64_t{1} << (8 * touched)) - 1);
    if (shift != 0)
        keep |= 0xFF;
    uint64_t word;
    std::memcpy(&word, out, sizeof(word));
    word = (word & keep) | window;
    std::memcpy(out, &word, sizeof(word));
    msg->bitPos += count;
}

// Gathers bits to go out through PutWordBits 32 at a time.
class BitGather {
public:
    explicit BitGather(msg_t* msg)
        : m_msg(msg)
    {
    }
    // count at most 32.
    [[gnu::always_inline]] void Add(uint32_t value, int count)
    {
        m_bits |= (static_cast<uint64_t>(value) & ((uint64_t{1} << count) - 1)) << m_count;
        m_count += count;
        if (m_count >= 32) {
            PutWordBits(m_msg, static_cast<uint32_t>(m_bits), 32);
            m_bits >>= 32;
            m_count -= 32;
        }
    }
    void Finish()
    {
        if (m_count > 0)
            PutWordBits(m_msg, static_cast<uint32_t>(m_bits), m_count);
    }

private:
    msg_t* m_msg;
    uint64_t m_bits = 0;
    int m_count = 0;
};

// raw bits, then the codes of bytes bytes, from the front of word, which holds them all (7 + 4 *
// 11 at most): each byte's code is decoded by one look-up. Adds the bits it took to consumed.
[[gnu::always_inline]] inline uint32_t DecodePackedBytes(uint64_t word, int raw, int bytes, int& consumed)
{
    const HuffFixedCode& fixed = g_huffFixedCode;
    uint32_t value = static_cast<uint32_t>(word & ((uint64_t{1} << raw) - 1));
    word >>= raw;
    consumed += raw;
    const uint64_t index = (uint64_t{1} << HuffFixedCode::kMaxTableBits) - 1;
    for (int i = 0; i < bytes; i++) {
        const HuffFixedCode::Entry& entry = fixed.decode[word & index];
        word >>= entry.length;
        consumed += entry.length;
        // A foreign escape code decodes as 256 and so spills into the next byte's bits.
        value |= static_cast<uint32_t>(entry.symbol) << (raw + 8 * i);
    }
    return value;
}

// One value of bits bits (a negative count: signed, -32 to 32 but not 0) from the front of
// word, which holds all of its bits: its low bits mod 8 raw, then its bytes coded. Sets
// consumed to the bits it took.
[[gnu::always_inline]] inline int32_t DecodePackedWord(uint64_t word, int32_t bits, int& consumed)
{
    const bool isSigned = bits < 0;
    const int width = isSigned ? -bits : bits;
    consumed = 0;
    uint32_t value = DecodePackedBytes(word, width & 7, width >> 3, consumed);
    if (isSigned && width < 32 && ((value >> (width - 1)) & 1))
        value |= ~0u << width;
    return static_cast<int32_t>(value);
}

// One value of a packed stream from bit position on, where the 8 bytes from that position's
// byte on are inside the buffer: one load holds all of its bits (of the 57 it gives). Moves
// position past the value.
[[gnu::always_inline]] inline int32_t DecodePackedValue(const uint8_t* data, int32_t& position, int32_t bits)
{
    static_assert(7 + 4 * HuffFixedCode::kMaxTableBits <= 57, "a value's bits fit in one load");
    uint64_t word;
    std::memcpy(&word, data + (position >> 3), sizeof(word));
    int consumed;
    const int32_t value = DecodePackedWord(word >> (position & 7), bits, consumed);
    position += consumed;
    return value;
}

// MSG_ReadBits of a packed message where the 8 bytes from the cursor's byte on are inside the
// buffer. Returns false, reading nothing, anywhere else.
[[gnu::always_inline]] inline bool ReadPackedBits(msg_t* msg, int32_t bits, int32_t& out)
{
    const int32_t first = msg->bitPos >> 3;
    if (msg->outOfBand || msg->bitPos < 0 || first > msg->maxsize - 8 || bits == 0 || bits < -32 || bits > 32)
        [[unlikely]] return false;
    out = DecodePackedValue(msg->data, msg->bitPos, bits);
    msg->readPos = msg->bitPos / 8 + 1;
    return true;
}

// MSG_ReadBits with its common case inline, for the delta readers.
[[gnu::always_inline]] inline int32_t ReadBits(msg_t* msg, int32_t bits)
{
    if (int32_t value; ReadPackedBits(msg, bits, value)) [[likely]]
        return value;
    return MSG_ReadBits(msg, bits);
}

} // namespace Net::detail
