#include "engine/network/Message.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/network/Huffman.h"
#include "engine/network/detail/FixedCode.h"
#include "engine/network/detail/PackedBits.h"

static_assert(std::endian::native == std::endian::little, "the bit reader loads little-endian words");

namespace {

using Net::detail::BitGather;
using Net::detail::kWriteMargin;

// The most bytes one packed write touches from its first byte on: 7 raw bits or four codes of
// at most 11 bits, starting anywhere in a byte.
constexpr int32_t kLongestPackedWrite = 8;

// The static code is laid down at compile time; message coding looks it up on every value.
[[gnu::always_inline]] inline const HuffFixedCode& FixedCode()
{
    return g_huffFixedCode;
}

uint8_t ByteAt(const msg_t* msg, int64_t index)
{
    return index >= 0 && index < msg->maxsize ? msg->data[index] : 0;
}

// The count (at most 32) bits of the stream from bit position on; bits outside the buffer's
// capacity read as 0.
[[gnu::always_inline]] inline uint32_t PeekBits(const msg_t* msg, int64_t position, int count)
{
    const int64_t first = position >> 3;
    uint64_t word = 0;
    if (first >= 0 && first + 8 <= msg->maxsize) [[likely]] {
        std::memcpy(&word, msg->data + first, sizeof(word));
    } else {
        for (int i = 0; i < 8; i++)
            word |= static_cast<uint64_t>(ByteAt(msg, first + i)) << (8 * i);
    }
    return static_cast<uint32_t>((word >> (position & 7)) & ((uint64_t{1} << count) - 1));
}

// Appends count (at most 32) bits, lowest first. A byte is cleared when its bit 0 is
// written; bits written into a byte already begun are OR-ed in. Bytes beyond the last one
// touched are left alone.
[[gnu::always_inline]] inline void PutBitsBytewise(msg_t* msg, uint32_t bits, int count)
{
    uint8_t* out = msg->data + (msg->bitPos >> 3);
    const int shift = msg->bitPos & 7;
    const uint64_t window = (static_cast<uint64_t>(bits) & ((uint64_t{1} << count) - 1)) << shift;
    if (shift == 0)
        out[0] = static_cast<uint8_t>(window);
    else
        out[0] |= static_cast<uint8_t>(window);
    const int touched = (shift + count + 7) >> 3;
    for (int i = 1; i < touched; i++)
        out[i] = static_cast<uint8_t>(window >> (8 * i));
    msg->bitPos += count;
}

void WriteBoundedString(msg_t* msg, const char* text, size_t maxChars, const char* tooLong)
{
    if (!text) {
        MSG_WriteByte(msg, 0);
        return;
    }
    const size_t length = std::strlen(text);
    if (length > maxChars) {
        Log::DefaultLogger().Notice("%s", tooLong);
        MSG_WriteByte(msg, 0);
        return;
    }
    for (size_t i = 0; i < length; i++)
        MSG_WriteBits(msg, static_cast<uint8_t>(text[i]), 8);
    MSG_WriteBits(msg, 0, 8);
}

template <size_t Size>
const char* ReadStringInto(msg_t* msg, char (&buffer)[Size], bool stopAtNewline)
{
    size_t length = 0;
    // A full buffer ends the read at once: the rest of a longer string stays in the stream.
    while (length < Size - 1) {
        const int32_t c = MSG_ReadByte(msg);
        if (c == -1 || c == 0 || (stopAtNewline && c == '\n'))
            break;
        buffer[length++] = static_cast<char>(c);
    }
    buffer[length] = '\0';
    // A string of the longest length writers send is still followed by its terminator; left
    // in the stream it would be taken for the next value, so it is consumed here.
    if (length == Size - 1) {
        const msg_t before = *msg;
        if (MSG_ReadByte(msg) != 0)
            *msg = before;
    }
    return buffer;
}

} // namespace

void MSG_Init(msg_t* msg, uint8_t* buffer, int32_t size)
{
    *msg = {};
    msg->data = buffer;
    msg->maxsize = size;
    Huff_Init();
}

void MSG_InitOOB(msg_t* msg, uint8_t* buffer, int32_t size)
{
    MSG_Init(msg, buffer, size);
    msg->outOfBand = true;
}

void MSG_BeginReading(msg_t* msg)
{
    msg->readPos = 0;
    msg->bitPos = 0;
    msg->outOfBand = false;
}

void MSG_BeginReadingOOB(msg_t* msg)
{
    MSG_BeginReading(msg);
    msg->outOfBand = true;
}

void MSG_WriteBits(msg_t* msg, int32_t value, int32_t bits)
{
    if (msg->maxsize - msg->usedBytes < kWriteMargin) {
        msg->overflowed = true;
        return;
    }
    if (bits == 0 || bits < -31 || bits > 32)
        Sys::Drop("MSG_WriteBits: bad bits %i", bits);

    const int width = bits < 0 ? -bits : bits;
    auto remaining = static_cast<uint32_t>(value);

    if (msg->outOfBand) {
        if (width != 8 && width != 16 && width != 32)
            Sys::Drop("MSG_WriteBits: can't write %d bits out of band", width);
        uint8_t* out = msg->data + msg->usedBytes;
        for (int i = 0; i < width / 8; i++)
            out[i] = static_cast<uint8_t>(remaining >> (8 * i));
        msg->usedBytes += width / 8;
        msg->bitPos += width;
        return;
    }

    // The free room counts from usedBytes; a bit cursor moved elsewhere by hand must still
    // not take the write out of the buffer.
    if (msg->bitPos < 0 || msg->bitPos / 8 > msg->maxsize - kLongestPackedWrite) {
        msg->overflowed = true;
        return;
    }

    if (width < 32)
        remaining &= (1u << width) - 1;
    const HuffFixedCode& fixed = FixedCode();
    const int raw = width & 7;
    if (raw) {
        PutBitsBytewise(msg, remaining, raw);
        remaining >>= raw;
    }
    for (int i = raw; i < width; i += 8) {
        const uint32_t symbol = remaining & 0xFF;
        PutBitsBytewise(msg, fixed.code[symbol], fixed.length[symbol]);
        remaining >>= 8;
    }
    msg->usedBytes = msg->bitPos / 8 + 1;
}

void MSG_WriteByte(msg_t* msg, int32_t value)
{
    MSG_WriteBits(msg, value, 8);
}

void MSG_WriteShort(msg_t* msg, int32_t value)
{
    MSG_WriteBits(msg, value, 16);
}

void MSG_WriteLong(msg_t* msg, int32_t value)
{
    MSG_WriteBits(msg, value, 32);
}

void MSG_WriteData(msg_t* msg, const void* bytes, int32_t length)
{
    const auto* in = static_cast<const uint8_t*>(bytes);
    for (int32_t i = 0; i < length; i++)
        MSG_WriteBits(msg, in[i], 8);
}

void MSG_WriteString(msg_t* msg, const char* text)
{
    WriteBoundedString(msg, text, kMaxStringChars - 1, "MSG_WriteString: MAX_STRING_CHARS exceeded");
}

void MSG_WriteBigString(msg_t* msg, const char* text)
{
    WriteBoundedString(msg, text, kBigInfoString - 1, "MSG_WriteBigString: BIG_INFO_STRING exceeded");
}

void MSG_WriteDelta(msg_t* msg, int32_t oldValue, int32_t newValue, int32_t bits)
{
    if (oldValue == newValue) {
        MSG_WriteBits(msg, 0, 1);
        return;
    }
    MSG_WriteBits(msg, 1, 1);
    MSG_WriteBits(msg, newValue, bits);
}

void MSG_WriteRawThenBytes(msg_t* msg, uint64_t raw, int32_t rawCount, uint32_t bytes, int32_t byteCount)
{
    if (rawCount <= 0 && byteCount <= 0)
        return;
    const HuffFixedCode& fixed = FixedCode();
    // When even the longest codes end with the margin left, none of the separate writes
    // would have been dropped, so all go at once.
    if (Net::detail::HasRoomFor(msg, rawCount + static_cast<int64_t>(byteCount) * fixed.tableBits)) [[likely]] {
        if (rawCount < 64)
            raw &= (uint64_t{1} << rawCount) - 1;
        BitGather out(msg);
        if (rawCount > 32) {
            out.Add(static_cast<uint32_t>(raw), 32);
            out.Add(static_cast<uint32_t>(raw >> 32), rawCount - 32);
        } else if (rawCount > 0) {
            out.Add(static_cast<uint32_t>(raw), rawCount);
        }
        for (int i = 0; i < byteCount; i++) {
            const uint32_t symbol = (bytes >> (8 * i)) & 0xFF;
            out.Add(fixed.code[symbol], fixed.length[symbol]);
        }
        out.Finish();
        msg->usedBytes = msg->bitPos / 8 + 1;
        return;
    }
    while (rawCount > 0) {
        const int step = std::min(rawCount, 7);
        MSG_WriteBits(msg, static_cast<int32_t>(raw & ((uint64_t{1} << step) - 1)), step);
        raw >>= step;
        rawCount -= step;
    }
    if (byteCount > 0)
        MSG_WriteBits(msg, static_cast<int32_t>(bytes), 8 * byteCount);
}

uint32_t Net::detail::ReadRawBitsNearEdge(msg_t* msg, int32_t count)
{
    const uint32_t value = PeekBits(msg, msg->bitPos, count);
    msg->bitPos += count;
    msg->readPos = msg->bitPos / 8 + 1;
    return value;
}

int32_t MSG_ReadBits(msg_t* msg, int32_t bits)
{
    if (int32_t value; Net::detail::ReadPackedBits(msg, bits, value)) [[likely]]
        return value;
    const bool isSigned = bits < 0;
    const int64_t width = isSigned ? -static_cast<int64_t>(bits) : bits;
    uint32_t value = 0;

    if (msg->outOfBand) {
        if (width != 8 && width != 16 && width != 32)
            Sys::Drop("can't read %d bits", static_cast<int>(width));
        for (int i = 0; i < width / 8; i++)
            value |= static_cast<uint32_t>(ByteAt(msg, static_cast<int64_t>(msg->readPos) + i)) << (8 * i);
        msg->readPos += static_cast<int32_t>(width / 8);
        msg->bitPos += static_cast<int32_t>(width);
    } else {
        const HuffFixedCode& fixed = FixedCode();
        const int raw = static_cast<int>(width & 7);
        if (raw) {
            value = PeekBits(msg, msg->bitPos, raw);
            msg->bitPos += raw;
        }
        for (int64_t i = raw; i < width; i += 8) {
            const HuffFixedCode::Entry& entry = fixed.decode[PeekBits(msg, msg->bitPos, fixed.tableBits)];
            msg->bitPos += entry.length;
            // A foreign escape code decodes as 256 and so spills into the next byte's bits.
            if (i < 32)
                value |= static_cast<uint32_t>(entry.symbol) << i;
        }
        msg->readPos = msg->bitPos / 8 + 1;
    }

    if (isSigned && width > 0 && width < 32 && ((value >> (width - 1)) & 1))
        value |= ~0u << width;
    return static_cast<int32_t>(value);
}

int32_t MSG_ReadByte(msg_t* msg)
{
    const int32_t value = MSG_ReadBits(msg, 8) & 0xFF;
    return msg->readPos > msg->usedBytes ? -1 : value;
}

int32_t MSG_ReadShort(msg_t* msg)
{
    const auto value = static_cast<int16_t>(MSG_ReadBits(msg, 16));
    return msg->readPos > msg->usedBytes ? -1 : value;
}

int32_t MSG_ReadLong(msg_t* msg)
{
    const int32_t value = MSG_ReadBits(msg, 32);
    return msg->readPos > msg->usedBytes ? -1 : value;
}

void MSG_ReadData(msg_t* msg, void* buffer, int32_t length)
{
    auto* out = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < length; i++)
        out[i] = static_cast<uint8_t>(MSG_ReadByte(msg));
}

const char* MSG_ReadString(msg_t* msg)
{
    static char buffer[kMaxStringChars];
    return ReadStringInto(msg, buffer, false);
}

const char* MSG_ReadBigString(msg_t* msg)
{
    static char buffer[kBigInfoString];
    return ReadStringInto(msg, buffer, false);
}

const char* MSG_ReadStringLine(msg_t* msg)
{
    static char buffer[kMaxStringChars];
    return ReadStringInto(msg, buffer, true);
}

int32_t MSG_ReadDelta(msg_t* msg, int32_t oldValue, int32_t bits)
{
    if (MSG_ReadBits(msg, 1))
        return MSG_ReadBits(msg, bits);
    return oldValue;
}
