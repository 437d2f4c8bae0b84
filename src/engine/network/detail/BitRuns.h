#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "engine/network/Message.h"

namespace Net::detail {

// Packed-mode writing with the raw bits gathered. A write of fewer than 8 bits is sent raw,
// lowest bit first, exactly as that many 1-bit writes would be, so consecutive flag bits may
// go out in groups of up to 7 with the same stream as a result. Only whole bytes take the
// Huffman code, and those are written through at once, after the raw bits gathered so far.
class BitRunWriter {
public:
    explicit BitRunWriter(msg_t* msg)
        : m_msg(msg)
    {
    }
    ~BitRunWriter() { Flush(); }
    BitRunWriter(const BitRunWriter&) = delete;
    BitRunWriter& operator=(const BitRunWriter&) = delete;

    // count (at most 32) raw bits of value, lowest first.
    void Raw(uint32_t value, int count)
    {
        m_pending |= static_cast<uint64_t>(value & Mask(count)) << m_count;
        m_count += count;
        if (m_count > 32)
            Flush();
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
    // its remaining bytes coded. The bits gathered and the value go out in one call.
    void Value(int32_t value, int32_t bits)
    {
        const int width = bits < 0 ? -bits : bits;
        const int raw = width % 8;
        Raw(static_cast<uint32_t>(value), raw);
        if (width == raw)
            return;
        const uint32_t rest = raw == 0 ? static_cast<uint32_t>(value) : static_cast<uint32_t>(value) >> raw;
        MSG_WriteRawThenBytes(m_msg, m_pending, m_count, rest, (width - raw) / 8);
        m_pending = 0;
        m_count = 0;
    }

    void Flush()
    {
        MSG_WriteRawThenBytes(m_msg, m_pending, m_count, 0, 0);
        m_pending = 0;
        m_count = 0;
    }

private:
    static uint64_t Mask(int count) { return (uint64_t{1} << count) - 1; }

    msg_t* m_msg;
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
