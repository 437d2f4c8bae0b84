#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/network/Message.h"
#include "engine/network/detail/FixedCode.h"
#include "engine/network/detail/PackedBits.h"

namespace Net::detail {

// The writers of a run of flags (1-bit writes) and values (one MSG_WriteBits each) of packed
// mode behind one interface, so that a delta writer is written once for both. Either way
// stream and record come out as the separate writes leave them.
//
// BitRunWriter is for a run whose most bits fit in the message with room to spare
// (IsDirect): none of its writes could then be dropped, so it lays the run down in a stage
// of its own, a whole word per step without a test for a full word, codes every byte of a
// value from the code table without a test per byte, and copies the run into the message
// once: the first byte keeps the bits before the cursor, the bytes the run covers are
// replaced, and the bytes behind it are left alone. MessageBitWriter makes each flag and value
// its own write, so that the writes that run into the margin are dropped one by one, exactly
// as the plain coder drops them.
class BitRunWriter {
public:
    // The most bits of a run that fit in a stage.
    static constexpr int64_t kMostBits = 8 * 512 - 64;
    // Kept apart from the writer, so that the writer's few numbers stay in registers while
    // bytes go to the stage.
    struct Stage {
        uint8_t bytes[kMostBits / 8 + 16];
    };

    [[nodiscard]] static bool IsDirect(const msg_t* msg, int64_t mostBits)
    {
        return mostBits <= kMostBits && HasRoomFor(msg, mostBits);
    }

    BitRunWriter(msg_t* msg, Stage& stage)
        : m_msg(msg)
        , m_stage(stage.bytes)
        , m_fill(msg->bitPos & 7)
    {
    }
    ~BitRunWriter() { Flush(); }
    BitRunWriter(const BitRunWriter&) = delete;
    BitRunWriter& operator=(const BitRunWriter&) = delete;

    // count (at most 32) flags, the bits of value, lowest first.
    [[gnu::always_inline]] void Raw(uint32_t value, int count) { Put(value & Mask(count), count); }

    void Zeros(int count)
    {
        for (; count > kMostPutBits; count -= kMostPutBits)
            Put(0, kMostPutBits);
        Put(0, count);
    }

    // A value of |bits| bits as MSG_WriteBits writes it: its low |bits| mod 8 bits raw, then
    // its remaining bytes coded. A count of 0 writes nothing.
    [[gnu::always_inline]] void Value(int32_t value, int32_t bits) { Row(0, 0, 0, static_cast<uint32_t>(value), bits); }

    // zeros 0 flags, count (at most 3) flags, then a value of |bits| bits (at most 32) as
    // Value writes it, in one step when they fit in one (all but the longest runs of zeros):
    // the steps of a run wait on each other, the codes of a row do not. A value of two bytes
    // or more looks up all four, those it does not have adding nothing.
    [[gnu::always_inline]] void Row(int zeros, uint32_t flags, int count, uint32_t value, int32_t bits)
    {
        const int width = bits < 0 ? -bits : bits;
        const int raw = width & 7;
        const int bytes = width >> 3;
        uint64_t run = flags | (static_cast<uint64_t>(value) & Mask(raw)) << count;
        int length = count + raw;
        const uint32_t rest = value >> raw;
        const HuffFixedCode& fixed = g_huffFixedCode;
        if (bytes <= 1) {
            // Most fields are a byte or less beside their raw bits: one look-up.
            const uint32_t symbol = rest & 0xFF;
            const uint32_t keep = 0u - static_cast<uint32_t>(bytes);
            run |= static_cast<uint64_t>(fixed.code[symbol] & keep) << length;
            length += static_cast<int>(fixed.length[symbol] & keep);
            PutAfterZeros(zeros, run, length);
            return;
        }
        auto add = [&](int i) {
            const uint32_t symbol = (rest >> (8 * i)) & 0xFF;
            const uint32_t keep = 0u - static_cast<uint32_t>(i < bytes);
            run |= static_cast<uint64_t>(fixed.code[symbol] & keep) << length;
            length += static_cast<int>(fixed.length[symbol] & keep);
        };
        add(0);
        add(1);
        add(2);
        add(3);
        PutAfterZeros(zeros, run, length);
    }

    void Flush()
    {
        const int32_t start = m_msg->bitPos & 7;
        const int64_t bits = 8 * m_out + m_fill - start;
        if (bits == 0)
            return;
        uint8_t* out = m_msg->data + (m_msg->bitPos >> 3);
        const int64_t touched = (start + bits + 7) >> 3;
        // The bits before the cursor stay in the first byte, as a write into a byte already
        // begun leaves them.
        out[0] = start != 0 ? static_cast<uint8_t>(out[0] | m_stage[0]) : m_stage[0];
        std::memcpy(out + 1, m_stage + 1, static_cast<size_t>(touched - 1));
        m_msg->bitPos += static_cast<int32_t>(bits);
        m_msg->usedBytes = m_msg->bitPos / 8 + 1;
        m_pending = 0;
        m_out = 0;
        m_fill = m_msg->bitPos & 7;
    }

private:
    static constexpr int kMostPutBits = 56;
    static uint64_t Mask(int count) { return (uint64_t{1} << count) - 1; }

    [[gnu::always_inline]] void PutAfterZeros(int zeros, uint64_t bits, int count)
    {
        if (zeros + count > kMostPutBits) [[unlikely]] {
            Zeros(zeros);
            zeros = 0;
        }
        Put(bits << zeros, zeros + count);
    }

    // count (at most kMostPutBits) bits with none set above them. The whole word is stored
    // every time: the stage's bytes past the bits are not the message's.
    [[gnu::always_inline]] void Put(uint64_t bits, int count)
    {
        m_pending |= bits << m_fill;
        m_fill += count;
        std::memcpy(m_stage + m_out, &m_pending, sizeof(m_pending));
        const int whole = m_fill >> 3;
        m_out += whole;
        m_pending >>= 8 * whole; // at most 56: m_fill was below 64
        m_fill &= 7;
    }

    msg_t* m_msg;
    uint8_t* m_stage;
    int m_fill; // bits of m_pending in use, below 8 between steps
    uint64_t m_pending = 0; // the bits of the stage's byte m_out on; none set at or above m_fill
    int64_t m_out = 0;
};

class MessageBitWriter {
public:
    explicit MessageBitWriter(msg_t* msg)
        : m_msg(msg)
    {
    }
    void Raw(uint32_t value, int count)
    {
        for (int i = 0; i < count; i++)
            MSG_WriteBits(m_msg, static_cast<int32_t>((value >> i) & 1), 1);
    }
    void Zeros(int count)
    {
        for (int i = 0; i < count; i++)
            MSG_WriteBits(m_msg, 0, 1);
    }
    void Value(int32_t value, int32_t bits)
    {
        if (bits != 0)
            MSG_WriteBits(m_msg, value, bits);
    }
    void Row(int zeros, uint32_t flags, int count, uint32_t value, int32_t bits)
    {
        Zeros(zeros);
        Raw(flags, count);
        Value(static_cast<int32_t>(value), bits);
    }

private:
    msg_t* m_msg;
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

// The readers of a run of flags and values behind one interface, so that a delta reader is
// written once for both.
//
// BitRunReader is for a packed message in which the most bits the run can take, and the 16
// bytes its loads reach beyond them, lie inside the buffer (IsDirect): every read is then the
// fast path of the separate reads, so it keeps the cursor to itself and hands it back at Sync
// (and when it goes away). It holds the stream's next bits in a word that a load tops up
// without a test, so that a flag costs a shift instead of a load whose address waits on the
// read before. MessageBitReader reads each flag and value through the message, for everywhere
// else.
class BitRunReader {
public:
    explicit BitRunReader(msg_t* msg)
        : m_msg(msg)
        , m_data(msg->data)
        , m_next(msg->data + (msg->bitPos >> 3))
    {
        Fill();
        Drop(msg->bitPos & 7);
    }
    ~BitRunReader() { Sync(); }
    BitRunReader(const BitRunReader&) = delete;
    BitRunReader& operator=(const BitRunReader&) = delete;

    [[nodiscard]] static bool IsDirect(const msg_t* msg, int64_t mostBits)
    {
        return !msg->outOfBand && msg->bitPos >= 0
            && (static_cast<int64_t>(msg->bitPos) + mostBits) / 8 + 16 <= msg->maxsize;
    }

    // count (1 to 32) raw bits, lowest first.
    [[gnu::always_inline]] uint32_t Raw(int count)
    {
        // The other reads leave at least 23 bits gathered, so this load is rarely made.
        if (m_count < count) [[unlikely]]
            Fill();
        const auto bits = static_cast<uint32_t>(m_bits & Mask(count));
        Drop(count);
        return bits;
    }
    [[gnu::always_inline]] uint32_t Flag() { return Raw(1); }

    [[gnu::always_inline]] int32_t Value(int32_t bits)
    {
        static_assert(7 + 4 * HuffFixedCode::kMaxTableBits <= 56, "a value's bits fit in one fill");
        Fill();
        int consumed;
        const int32_t value = DecodePackedWord(m_bits, bits, consumed);
        Drop(consumed);
        return value;
    }

    // As SkipZeroFlags below. A set bit laid just past the flags of this step stops the count
    // there, instead of a mask keeping the bits beyond out of it.
    [[gnu::always_inline]] int SkipZeroFlags(int limit)
    {
        int skipped = 0;
        while (skipped < limit) {
            Fill();
            const int step = std::min(limit - skipped, 56);
            const int zeros = std::countr_zero(m_bits | uint64_t{1} << step);
            if (zeros == step) {
                Drop(step);
                skipped += step;
                continue;
            }
            Drop(zeros + 1);
            return skipped + zeros;
        }
        return skipped;
    }
    // The next bits of the stream, at least 56 of them known, for a caller that takes them
    // apart itself and then Skips those it used.
    [[gnu::always_inline]] uint64_t Peek()
    {
        Fill();
        return m_bits;
    }
    [[gnu::always_inline]] void Skip(int count) { Drop(count); }

    [[nodiscard]] int32_t BitPos() const { return static_cast<int32_t>(8 * (m_next - m_data) - m_count); }
    [[nodiscard]] int32_t ReadPos() const { return BitPos() / 8 + 1; }
    void Sync()
    {
        m_msg->bitPos = BitPos();
        m_msg->readPos = m_msg->bitPos / 8 + 1;
    }

private:
    static uint64_t Mask(int count) { return (uint64_t{1} << count) - 1; }

    // Tops the word up to 56 bits or more with whole bytes. The bits above the count are the
    // stream's own next bits, so those the load lays over them again are the same.
    [[gnu::always_inline]] void Fill()
    {
        uint64_t word;
        std::memcpy(&word, m_next, sizeof(word));
        m_bits |= word << m_count;
        m_next += (63 - m_count) >> 3;
        m_count |= 56;
    }
    [[gnu::always_inline]] void Drop(int count)
    {
        m_bits >>= count;
        m_count -= count;
    }

    msg_t* m_msg;
    const uint8_t* m_data;
    const uint8_t* m_next; // the byte after the gathered bits
    uint64_t m_bits = 0; // the stream's bits from the cursor on, m_count of them known
    int m_count = 0;
};

class MessageBitReader {
public:
    explicit MessageBitReader(msg_t* msg)
        : m_msg(msg)
    {
    }
    // A flag as a 1-bit value, which drops the game in out-of-band mode; Raw reads packed
    // bits whatever the mode, so a run reads a Flag first.
    [[gnu::always_inline]] uint32_t Flag() { return static_cast<uint32_t>(ReadBits(m_msg, 1)); }
    [[gnu::always_inline]] uint32_t Raw(int count) { return MSG_ReadRawBits(m_msg, count); }
    [[gnu::always_inline]] int32_t Value(int32_t bits) { return ReadBits(m_msg, bits); }
    [[gnu::always_inline]] int SkipZeroFlags(int limit);
    [[nodiscard]] int32_t BitPos() const { return m_msg->bitPos; }
    [[nodiscard]] int32_t ReadPos() const { return m_msg->readPos; }
    void Sync() { }

private:
    msg_t* m_msg;
};

inline int MessageBitReader::SkipZeroFlags(int limit)
{
    return Net::detail::SkipZeroFlags(m_msg, limit);
}

} // namespace Net::detail
