#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "engine/network/Message.h"
#include "engine/network/detail/FixedCode.h"
#include "engine/network/detail/PackedBits.h"

namespace Net::detail {

// Packed-mode writing of a run of flags (1-bit writes) and values (one MSG_WriteBits each).
//
// A writer told the most bits it will be given, and finding room for all of them, knows that
// none of those writes could be dropped: it then gathers the flags and the raw part of each
// value in a 64-bit buffer, codes every byte from the code table into it and stores the
// buffer a word at a time. Without that room every flag and value is its own write, so the
// writes that run into the margin are dropped one by one, exactly as the plain coder drops
// them. Either way stream and record come out as the separate writes leave them.
class BitRunWriter {
public:
    BitRunWriter(msg_t* msg, int64_t mostBits)
        : m_msg(msg)
        , m_direct(HasRoomFor(msg, mostBits))
    {
    }
    ~BitRunWriter() { Flush(); }
    BitRunWriter(const BitRunWriter&) = delete;
    BitRunWriter& operator=(const BitRunWriter&) = delete;

    // count (at most 32) flags, the bits of value, lowest first.
    [[gnu::always_inline]] void Raw(uint32_t value, int count)
    {
        if (!m_direct) [[unlikely]] {
            for (int i = 0; i < count; i++)
                MSG_WriteBits(m_msg, static_cast<int32_t>((value >> i) & 1), 1);
            return;
        }
        Gather(value & Mask(count), count);
    }

    void Zeros(int count)
    {
        while (count > 0) {
            const int step = std::min(count, 32);
            Raw(0, step);
            count -= step;
        }
    }

    // A value of |bits| bits as MSG_WriteBits writes it: its low |bits| mod 8 bits raw, then
    // its remaining bytes coded.
    [[gnu::always_inline]] void Value(int32_t value, int32_t bits)
    {
        if (!m_direct) [[unlikely]] {
            MSG_WriteBits(m_msg, value, bits);
            return;
        }
        const int width = bits < 0 ? -bits : bits;
        const int raw = width % 8;
        Gather(static_cast<uint32_t>(value) & Mask(raw), raw);
        uint32_t rest = raw == 0 ? static_cast<uint32_t>(value) : static_cast<uint32_t>(value) >> raw;
        const HuffFixedCode& fixed = g_huffFixedCode;
        for (int i = raw; i < width; i += 8) {
            const uint32_t symbol = rest & 0xFF;
            Gather(fixed.code[symbol], fixed.length[symbol]);
            rest >>= 8;
        }
    }

    void Flush()
    {
        if (!m_direct)
            return;
        if (m_count > 0)
            PutWordBits(m_msg, static_cast<uint32_t>(m_pending), m_count);
        if (m_stored || m_count > 0)
            m_msg->usedBytes = m_msg->bitPos / 8 + 1;
        m_stored = false;
        m_pending = 0;
        m_count = 0;
    }

private:
    static uint64_t Mask(int count) { return (uint64_t{1} << count) - 1; }

    // count (at most 32) bits with none set above them.
    [[gnu::always_inline]] void Gather(uint64_t bits, int count)
    {
        m_pending |= bits << m_count;
        m_count += count;
        if (m_count >= 32) {
            PutWordBits(m_msg, static_cast<uint32_t>(m_pending), 32);
            m_pending >>= 32;
            m_count -= 32;
            m_stored = true;
        }
    }

    msg_t* m_msg;
    bool m_direct;
    bool m_stored = false; // a word went out since the last flush
    uint64_t m_pending = 0; // no bits set at or above m_count
    int m_count = 0;
};

// Reads 1-bit flags up to the next set one, up to limit of them, in groups of up to 32 raw
// bits. Returns the number of 0 flags passed; when that is below limit, the 1 that followed
// has been read too. Bits read beyond it are given back by moving the cursor, which in packed
// mode is all a read changes.
[[nodiscard]] inline int SkipZeroFlags(msg_t* msg, int limit)
{
    int skipped = 0;
    while (skipped < limit) {
        const int step = std::min(limit - skipped, 32);
        const uint32_t bits = MSG_ReadRawBits(msg, step);
        if (bits == 0) {
            skipped += step;
            continue;
        }
        const int zeros = std::countr_zero(bits);
        msg->bitPos -= step - zeros - 1;
        msg->readPos = msg->bitPos / 8 + 1;
        return skipped + zeros;
    }
    return skipped;
}

} // namespace Net::detail
