#pragma once

#include <cstdint>
#include <cstring>

// A message buffer read and written as a bit stream (packed mode) or a byte stream
// (out-of-band mode). Both the record and its buffer belong to the caller.
//
// Packed mode: bit n of the stream is bit (n mod 8), from the least significant end, of byte
// n div 8. A value of n bits goes as its low (n mod 8) bits raw, lowest first, followed by
// each of its remaining bytes, lowest first, as that byte's code in the fixed Huffman code:
//
//     value 0x1ABC in 13 bits:  [1 1 1 0 0 raw (0x1C)] [code of 0xD5]
//
// Out-of-band mode: values of 8, 16 or 32 bits, little-endian, byte-aligned.
struct msg_t {
    bool overflowed; // a write found fewer than 32 free bytes; it and every later one was dropped
    bool outOfBand;
    uint8_t* data;
    int32_t maxsize;
    int32_t usedBytes; // written so far, or received
    int32_t readPos; // in bytes
    int32_t bitPos; // packed: next bit; out-of-band: 8 times the byte position
};

constexpr int32_t kMaxMsgLen = 32768;
constexpr int32_t kMaxStringChars = 1024; // buffer of MSG_ReadString, terminator included
constexpr int32_t kBigInfoString = 8192; // buffer of MSG_ReadBigString, terminator included

// Clears the record and makes it use buffer, which must hold size bytes; packed mode. The
// first message made in the process builds the Huffman trees.
void MSG_Init(msg_t* msg, uint8_t* buffer, int32_t size = kMaxMsgLen);
// The same, in out-of-band mode (packet headers, connectionless packets).
void MSG_InitOOB(msg_t* msg, uint8_t* buffer, int32_t size);

// Rewinds to read a received message from its start.
void MSG_BeginReading(msg_t* msg);
void MSG_BeginReadingOOB(msg_t* msg);

// Writes the low |bits| bits of value (a negative count marks a signed value). A write with
// fewer than 32 bytes free sets `overflowed` and is dropped. Drops the game for a count of 0,
// below -31 or above 32, and for an out-of-band width other than 8, 16 or 32.
void MSG_WriteBits(msg_t* msg, int32_t value, int32_t bits);
void MSG_WriteByte(msg_t* msg, int32_t value);
void MSG_WriteShort(msg_t* msg, int32_t value);
void MSG_WriteLong(msg_t* msg, int32_t value);
void MSG_WriteData(msg_t* msg, const void* bytes, int32_t length);
// Texts over 1023 (8191) characters are not sent: an empty string goes instead.
void MSG_WriteString(msg_t* msg, const char* text);
void MSG_WriteBigString(msg_t* msg, const char* text);
void MSG_WriteDelta(msg_t* msg, int32_t oldValue, int32_t newValue, int32_t bits);
// Packed mode. rawCount (at most 64) bits of raw, lowest first, then the codes of the low
// byteCount (at most 4) bytes of bytes, lowest first, in one call: stream and overflow are
// exactly those of writing the raw bits 7 at a time and then the bytes as one value of
// 8 * byteCount bits, which is what the call falls back to when the room is short.
void MSG_WriteRawThenBytes(msg_t* msg, uint64_t raw, int32_t rawCount, uint32_t bytes, int32_t byteCount);

// Reads |bits| bits, sign-extended for a negative count. Never reads outside the buffer's
// capacity: bits beyond it read as 0. Drops the game for an out-of-band width other than 8,
// 16 or 32 ("can't read %d bits").
[[nodiscard]] int32_t MSG_ReadBits(msg_t* msg, int32_t bits);
// The typed readers return -1 once the read went past usedBytes.
[[nodiscard]] int32_t MSG_ReadByte(msg_t* msg);
[[nodiscard]] int32_t MSG_ReadShort(msg_t* msg);
[[nodiscard]] int32_t MSG_ReadLong(msg_t* msg);
// Bytes past the end come out as 0xFF.
void MSG_ReadData(msg_t* msg, void* buffer, int32_t length);
// Each returns its own static buffer, valid until the next call of the same reader. A reader
// stops at 0, at the end of the message or after 1023 (8191) characters, leaving the rest of
// a longer string in the stream; MSG_ReadStringLine also stops at a newline.
[[nodiscard]] const char* MSG_ReadString(msg_t* msg);
[[nodiscard]] const char* MSG_ReadBigString(msg_t* msg);
[[nodiscard]] const char* MSG_ReadStringLine(msg_t* msg);
[[nodiscard]] int32_t MSG_ReadDelta(msg_t* msg, int32_t oldValue, int32_t bits);
// Packed mode. count (1 to 32) raw bits, lowest first, as reads of at most 7 bits would give
// them one after the other. Inline: the delta readers take their flags through it.
[[nodiscard]] inline uint32_t MSG_ReadRawBits(msg_t* msg, int32_t count);

namespace Net::detail {
// MSG_ReadRawBits where the next 8 bytes are not all inside the buffer.
[[nodiscard]] uint32_t ReadRawBitsNearEdge(msg_t* msg, int32_t count);
} // namespace Net::detail

inline uint32_t MSG_ReadRawBits(msg_t* msg, int32_t count)
{
    const int32_t first = msg->bitPos >> 3;
    if (msg->bitPos < 0 || first > msg->maxsize - 8) [[unlikely]]
        return Net::detail::ReadRawBitsNearEdge(msg, count);
    uint64_t word;
    std::memcpy(&word, msg->data + first, sizeof(word));
    const auto value = static_cast<uint32_t>((word >> (msg->bitPos & 7)) & ((uint64_t{1} << count) - 1));
    msg->bitPos += count;
    msg->readPos = msg->bitPos / 8 + 1;
    return value;
}
