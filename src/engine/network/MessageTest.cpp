/*
 * Exercises the message functions by writing values into a buffer, rewinding the same record and
 * reading them back, while checking the raw bytes and both cursors along the way. The stream
 * stores no widths, so reads have to follow the order and widths of the writes, or each later
 * value starts at the wrong bit. Several tests set the mode flag, the cursors or usedBytes
 * directly to reach a state such as a nearly full buffer. Dropped games are seen as the text
 * DropMessage returns, empty when nothing was dropped. The random cases use fixed seeds, so a
 * failure repeats.
 */
#include "engine/network/Message.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/network/Huffman.h"
#include "engine/network/testing/TestSupport.h"
#include "engine/core/testing/CaptureTarget.h"

namespace {

using NetworkTest::BitsOf;
using NetworkTest::TestMessage;
using NetworkTest::TreeCodeOf;

// 0x1ABC splits into its low 5 bits, 0x1C, and the remaining 8 bits, 0x1ABC >> 5 = 0xD5. The
// expected code comes from the compression tree itself, so the test fixes the layout and not a
// particular code.
TEST(MsgPacked, ThirteenBitsAreFiveRawBitsThenOneByteCode)
{
    TestMessage m;
    MSG_WriteBits(&m.msg, 0x1ABC, 13);

    const std::string code = TreeCodeOf(Huff_CompressionTree(), 0xD5);
    EXPECT_EQ(BitsOf(m.buffer.data(), 0, 5), "00111"); // 0x1C, lowest bit first
    EXPECT_EQ(BitsOf(m.buffer.data(), 5, static_cast<int64_t>(code.size())), code);
    // The code follows the raw bits directly and nothing pads it to a byte boundary.
    EXPECT_EQ(m.msg.bitPos, 5 + static_cast<int32_t>(code.size()));

    MSG_BeginReading(&m.msg);
    EXPECT_EQ(MSG_ReadBits(&m.msg, 13), 0x1ABC);
}

// The sign belongs to the read, not to the stream: -5 in 13 bits is stored as 0x1FFB, which a
// count of -13 turns back into -5 and a count of 13 leaves as it is. In 12 bits, 0x7FF has its top
// bit clear and stays positive, while 0x800 becomes 2048 - 4096 = -2048. A count of 32 already
// fills the result, so -2 survives without a negative count.
TEST(MsgPacked, NegativeCountsAreSignedReads)
{
    struct Case {
        int32_t writeBits;
        int32_t value;
        int32_t readBits;
        int32_t expected;
    };
    constexpr Case kCases[] = {
        {8, 0xFF, -8, -1},
        {-13, -5, -13, -5},
        {-13, -5, 13, 0x1FFB}, // the same bits read unsigned
        {-1, -1, -1, -1},
        {-16, -32768, -16, -32768},
        {-31, -1073741824, -31, -1073741824},
        {-31, 1073741823, -31, 1073741823},
        {32, -2, 32, -2},
        {12, 0x7FF, -12, 0x7FF},
        {12, 0x800, -12, -2048},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.writeBits << " bits of " << c.value << " read as " << c.readBits);
        TestMessage m;
        MSG_WriteBits(&m.msg, c.value, c.writeBits);
        MSG_BeginReading(&m.msg);
        EXPECT_EQ(MSG_ReadBits(&m.msg, c.readBits), c.expected);
        // Reading exactly what was written must end level with usedBytes, because the typed
        // readers take a readPos beyond it as the end of the message.
        EXPECT_EQ(m.msg.readPos, m.msg.usedBytes);
    }
}

// In packed mode both byte counts are bitPos / 8 + 1: 7 bits give 1, and 8 bits give 2 although
// the second byte holds nothing yet. Reader and writer must round alike, or the last value of a
// message would seem to lie past its end.
TEST(MsgPacked, UsedBytesCountsTheByteUnderTheCursor)
{
    TestMessage m;
    MSG_WriteBits(&m.msg, 0x55, 7);
    EXPECT_EQ(m.msg.usedBytes, 1);
    MSG_WriteBits(&m.msg, 1, 1);
    EXPECT_EQ(m.msg.bitPos, 8);
    EXPECT_EQ(m.msg.usedBytes, 2); // ends on a byte boundary: one spare byte

    MSG_BeginReading(&m.msg);
    EXPECT_EQ(MSG_ReadBits(&m.msg, 7), 0x55);
    EXPECT_EQ(MSG_ReadBits(&m.msg, 1), 1);
    EXPECT_EQ(m.msg.readPos, m.msg.usedBytes);
}

TEST(MsgPacked, WritesStopWithThirtyTwoBytesToSpare)
{
    for (const bool outOfBand : {false, true}) {
        SCOPED_TRACE(outOfBand ? "out of band" : "packed");
        TestMessage m(100);
        m.msg.outOfBand = outOfBand;
        // Writing goes on while 32 bytes are free, so the last accepted write starts with at least
        // that much room. Out of band each write takes one byte, and the loop ends at 69 used, 31
        // free. The packed total depends on the length of the code for 0x7F, so it is not checked.
        while (m.msg.maxsize - m.msg.usedBytes >= 32)
            MSG_WriteByte(&m.msg, 0x7F);
        EXPECT_FALSE(m.msg.overflowed);
        if (outOfBand) {
            EXPECT_EQ(m.msg.usedBytes, 69);
        }

        const msg_t before = m.msg;
        const std::vector<uint8_t> bytes = m.buffer;
        // Out of band the smallest legal width is 8; a single bit there would drop the game
        // instead of testing the overflow.
        MSG_WriteBits(&m.msg, 1, outOfBand ? 8 : 1);
        EXPECT_TRUE(m.msg.overflowed);
        // Clearing the flag lets the comparison show that the refused write changed nothing else
        // in the record.
        m.msg.overflowed = false;
        EXPECT_EQ(std::memcmp(&before, &m.msg, sizeof(msg_t)), 0);
        EXPECT_EQ(m.buffer, bytes);

        // Once overflowed, every later write is dropped too, even a bad one.
        m.msg.overflowed = true;
        MSG_WriteLong(&m.msg, -1);
        // A count of 0 normally drops the game. The empty text shows that the overflow flag is
        // looked at before the count.
        EXPECT_EQ(Sys::detail::DropMessage([&] { MSG_WriteBits(&m.msg, 1, 0); }), "");
        EXPECT_EQ(m.buffer, bytes);
    }
}

// The room limit does not depend on the width: 31 free bytes refuse a write that would need one
// bit. usedBytes is set by hand to get there, and had the write gone through, it would have set
// bit 1 of the first byte.
TEST(MsgPacked, ThirtyOneBytesLeftRefusesEvenOneBit)
{
    TestMessage m(64);
    MSG_WriteBits(&m.msg, 0, 1);
    m.msg.usedBytes = 64 - 31;
    const msg_t before = m.msg;
    MSG_WriteBits(&m.msg, 1, 1);
    EXPECT_TRUE(m.msg.overflowed);
    EXPECT_EQ(m.msg.bitPos, before.bitPos);
    EXPECT_EQ(m.msg.usedBytes, before.usedBytes);
    EXPECT_EQ(m.buffer[0], 0);
}

class MsgDrops : public NetworkTest::DropTest {
};

// The range is lopsided: 32 is accepted but -32 is not, so signed fields end at -31. An empty
// expected text means the count is legal.
TEST_F(MsgDrops, BadBitCountsDropTheGame)
{
    struct Case {
        int32_t bits;
        const char* expected;
    };
    constexpr Case kCases[] = {
        {0, "MSG_WriteBits: bad bits 0"},
        {-32, "MSG_WriteBits: bad bits -32"},
        {33, "MSG_WriteBits: bad bits 33"},
        {-1000, "MSG_WriteBits: bad bits -1000"},
        {32, ""},
        {-31, ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.bits);
        TestMessage m;
        EXPECT_EQ(Sys::detail::DropMessage([&] { MSG_WriteBits(&m.msg, 1, c.bits); }), c.expected);
    }
}

TEST(MsgTypedReaders, ReturnMinusOnePastTheEnd)
{
    for (const bool outOfBand : {false, true}) {
        SCOPED_TRACE(outOfBand ? "out of band" : "packed");
        TestMessage m;
        m.msg.outOfBand = outOfBand;
        MSG_WriteByte(&m.msg, 200);
        // Rewinding by hand keeps the mode chosen for this pass and serves both modes.
        m.msg.readPos = 0;
        m.msg.bitPos = 0;
        EXPECT_EQ(MSG_ReadByte(&m.msg), 200);
        EXPECT_EQ(MSG_ReadByte(&m.msg), -1);
        EXPECT_EQ(MSG_ReadShort(&m.msg), -1);
        EXPECT_EQ(MSG_ReadLong(&m.msg), -1);
        EXPECT_STREQ(MSG_ReadString(&m.msg), "");
        EXPECT_STREQ(MSG_ReadBigString(&m.msg), "");
        EXPECT_STREQ(MSG_ReadStringLine(&m.msg), "");
        // The array starts with other values, so 0xFF shows that the reader filled it rather than
        // left it alone.
        uint8_t data[3] = {1, 2, 3};
        MSG_ReadData(&m.msg, data, 3);
        EXPECT_EQ(data[0], 0xFF);
        EXPECT_EQ(data[2], 0xFF);
    }
}

// Only the low bits are sent, and the reader decides on the sign: 0xFFFE comes back from the short
// reader as -2, whereas -2 written as a byte is 0xFE and comes back as 254.
TEST(MsgTypedReaders, ShortIsSignedAndByteIsNot)
{
    TestMessage m;
    MSG_WriteShort(&m.msg, 0xFFFE);
    MSG_WriteByte(&m.msg, -2);
    MSG_WriteLong(&m.msg, -123456789);
    MSG_BeginReading(&m.msg);
    EXPECT_EQ(MSG_ReadShort(&m.msg), -2);
    EXPECT_EQ(MSG_ReadByte(&m.msg), 254);
    EXPECT_EQ(MSG_ReadLong(&m.msg), -123456789);
}

TEST(MsgOutOfBand, FieldsAreLittleEndianBytes)
{
    std::vector<uint8_t> buffer(1400);
    msg_t msg;
    MSG_InitOOB(&msg, buffer.data(), 1400);
    MSG_WriteByte(&msg, 0x12);
    MSG_WriteShort(&msg, 0x3456);
    MSG_WriteLong(&msg, static_cast<int32_t>(0x89ABCDEF));
    MSG_WriteBits(&msg, -2, -16);
    const std::vector<uint8_t> expected = {0x12, 0x56, 0x34, 0xEF, 0xCD, 0xAB, 0x89, 0xFE, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + msg.usedBytes), expected);
    // Out of band the bit cursor is exactly 8 times the byte count, without the extra byte that
    // packed mode counts.
    EXPECT_EQ(msg.bitPos, 8 * msg.usedBytes);

    MSG_BeginReadingOOB(&msg);
    EXPECT_EQ(MSG_ReadByte(&msg), 0x12);
    EXPECT_EQ(MSG_ReadShort(&msg), 0x3456);
    EXPECT_EQ(MSG_ReadLong(&msg), static_cast<int32_t>(0x89ABCDEF));
    EXPECT_EQ(MSG_ReadBits(&msg, 16), 0xFFFE); // unsigned read of a 16-bit field
    EXPECT_EQ(msg.bitPos, 8 * msg.readPos);
}

// A refused write leaves usedBytes at 0. The read message gives the width without its sign, so -7
// is reported as 7.
TEST_F(MsgDrops, OutOfBandWidthsOtherThanWholeBytesDropTheGame)
{
    std::vector<uint8_t> buffer(1400);
    msg_t msg;
    MSG_InitOOB(&msg, buffer.data(), 1400);
    EXPECT_NE(Sys::detail::DropMessage([&] { MSG_WriteBits(&msg, 1, 13); }), "");
    EXPECT_EQ(msg.usedBytes, 0);
    EXPECT_EQ(Sys::detail::DropMessage([&] { (void)MSG_ReadBits(&msg, 13); }), "can't read 13 bits");
    EXPECT_EQ(Sys::detail::DropMessage([&] { (void)MSG_ReadBits(&msg, -7); }), "can't read 7 bits");
}

// The 6 header bytes leave bitPos at 48, so clearing the flag makes packed writing start at byte 6
// with no gap. The reader has to switch modes at the same place.
TEST(MsgOutOfBand, HeaderThenPackedBodyShareTheCursor)
{
    TestMessage m;
    m.msg.outOfBand = true;
    MSG_WriteLong(&m.msg, 0x01020304);
    MSG_WriteShort(&m.msg, 777);
    m.msg.outOfBand = false;
    MSG_WriteBits(&m.msg, 5, 3);
    MSG_WriteString(&m.msg, "body");

    EXPECT_EQ(m.buffer[0], 0x04);
    MSG_BeginReadingOOB(&m.msg);
    EXPECT_EQ(MSG_ReadLong(&m.msg), 0x01020304);
    EXPECT_EQ(MSG_ReadShort(&m.msg), 777);
    m.msg.outOfBand = false;
    EXPECT_EQ(MSG_ReadBits(&m.msg, 3), 5);
    EXPECT_STREQ(MSG_ReadString(&m.msg), "body");
    EXPECT_EQ(m.msg.readPos, m.msg.usedBytes);
}

TEST(MsgPacked, MixedWidthsRoundTrip)
{
    std::mt19937 random(1234);
    for (int round = 0; round < 50; round++) {
        TestMessage m;
        std::vector<std::pair<int32_t, int32_t>> writes; // bits, value
        for (int i = 0; i < 400; i++) {
            std::uniform_int_distribution<int32_t> width(1, 32);
            int32_t bits = width(random);
            // Only widths below 32 may become negative, since -32 is a bad count.
            if (bits < 32 && random() % 2)
                bits = -bits;
            const auto value = static_cast<int32_t>(random());
            writes.emplace_back(bits, value);
            MSG_WriteBits(&m.msg, value, bits);
        }
        MSG_BeginReading(&m.msg);
        for (const auto& [bits, value] : writes) {
            const int n = bits < 0 ? -bits : bits;
            // Shifting a 32-bit value by 32 is undefined, so the full width gets its own mask.
            const uint32_t mask = n == 32 ? ~0u : (1u << n) - 1;
            uint32_t expected = static_cast<uint32_t>(value) & mask;
            // Works out the sign extension independently: 6 in 3 bits is 110, its top bit is set,
            // and filling the bits above gives -2.
            if (bits < 0 && (expected >> (n - 1)) & 1)
                expected |= ~mask;
            // Stops at the first mismatch, because later reads would start from a wrong bit and
            // only add noise.
            ASSERT_EQ(MSG_ReadBits(&m.msg, bits), static_cast<int32_t>(expected)) << bits;
        }
        EXPECT_EQ(m.msg.readPos, m.msg.usedBytes);
    }
}

// An unchanged value costs just its flag bit, so the reader must supply the same old value, here
// 7, to get the result. The changed value follows its flag in 16 bits, and the negative count
// restores -9.
TEST(MsgPacked, DeltaIsOneBitWhenUnchanged)
{
    TestMessage m;
    MSG_WriteDelta(&m.msg, 7, 7, 16);
    EXPECT_EQ(m.msg.bitPos, 1);
    MSG_WriteDelta(&m.msg, 7, -9, -16);
    MSG_BeginReading(&m.msg);
    EXPECT_EQ(MSG_ReadDelta(&m.msg, 7, 16), 7);
    EXPECT_EQ(MSG_ReadDelta(&m.msg, 7, -16), -9);
}

TEST(MsgPacked, ReadsStayInsideTheBuffer)
{
    // Reads far past the end of a small buffer see zero bits; AddressSanitizer checks that
    // nothing beyond the 5 bytes is touched.
    TestMessage m(5);
    m.buffer = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Assigning to the vector may move its storage, so the record's pointer is taken again.
    m.msg.data = m.buffer.data();
    m.msg.usedBytes = 5;
    for (int i = 0; i < 20; i++)
        (void)MSG_ReadBits(&m.msg, 32);
    EXPECT_EQ(MSG_ReadLong(&m.msg), -1);
    m.msg.outOfBand = true;
    // Only two bytes remain from position 3, and the missing upper two read as 0, which gives
    // 0xFFFF. Setting readPos alone is enough here, as out-of-band reads start from it.
    m.msg.readPos = 3;
    EXPECT_EQ(MSG_ReadBits(&m.msg, 32), 0xFFFF);
}

std::string Repeated(char c, size_t count)
{
    return std::string(count, c);
}

TEST(MsgStrings, LongestTextsGoWholeAndLongerOnesGoEmpty)
{
    struct Case {
        bool big;
        size_t length;
        bool sent;
    };
    constexpr Case kCases[] = {
        {false, 0, true},
        {false, 1023, true},
        {false, 1024, false},
        {true, 8191, true},
        {true, 8192, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << (c.big ? "big " : "") << c.length);
        TestMessage m;
        const std::string text = Repeated('x', c.length);
        const std::string log = CapturedLog([&] {
            if (c.big)
                MSG_WriteBigString(&m.msg, text.c_str());
            else
                MSG_WriteString(&m.msg, text.c_str());
            // A second string shows that the stream stays in step: a refused text still sends its
            // terminator, so the next read begins at "next".
            MSG_WriteString(&m.msg, "next");
        });

        const char* notice = c.big ? "MSG_WriteBigString: BIG_INFO_STRING exceeded"
                                   : "MSG_WriteString: MAX_STRING_CHARS exceeded";
        if (c.sent) {
            EXPECT_THAT(log, testing::Not(testing::HasSubstr("exceeded")));
        } else {
            EXPECT_THAT(log, testing::HasSubstr(notice));
        }
        MSG_BeginReading(&m.msg);
        EXPECT_EQ(c.big ? MSG_ReadBigString(&m.msg) : MSG_ReadString(&m.msg), c.sent ? text : "");
        EXPECT_STREQ(MSG_ReadString(&m.msg), "next");
    }
}

// A null text is sent like an empty one, so the reader finds a terminator for each call and then
// the end.
TEST(MsgStrings, MissingTextIsOneZeroByte)
{
    TestMessage m;
    MSG_WriteString(&m.msg, nullptr);
    MSG_WriteBigString(&m.msg, nullptr);
    MSG_BeginReading(&m.msg);
    EXPECT_EQ(MSG_ReadByte(&m.msg), 0);
    EXPECT_EQ(MSG_ReadByte(&m.msg), 0);
    EXPECT_EQ(MSG_ReadByte(&m.msg), -1);
}

TEST(MsgStrings, ReaderStopsAtItsBufferAndLeavesTheRest)
{
    struct Case {
        bool big;
        size_t length;
    };
    constexpr Case kCases[] = {{false, 1030}, {true, 8200}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.length);
        const size_t kept = c.big ? 8191 : 1023;
        // A foreign writer: the characters, then the terminator, written as raw bytes.
        std::string text;
        for (size_t i = 0; i < c.length; i++)
            text += static_cast<char>('a' + i % 26);
        TestMessage m;
        // Goes through MSG_WriteData because the string writers would replace a text of this
        // length with an empty one. The extra byte is the terminator.
        MSG_WriteData(&m.msg, text.c_str(), static_cast<int32_t>(text.size() + 1));
        MSG_BeginReading(&m.msg);
        EXPECT_EQ(c.big ? MSG_ReadBigString(&m.msg) : MSG_ReadString(&m.msg), text.substr(0, kept));
        // The second call picks up at the very next character: 7 are left of 1030 and 9 of 8200.
        // The cycling letters would reveal one lost or repeated at the cut.
        EXPECT_EQ(c.big ? MSG_ReadBigString(&m.msg) : MSG_ReadString(&m.msg), text.substr(kept));
    }
}

// The 0xFF character must not be mistaken for the -1 that marks the end of the message. The line
// reader consumes the newline it stops at, so its next call starts with "line two".
TEST(MsgStrings, CharactersAreNotTranslated)
{
    TestMessage m;
    const char text[] = "50% \xff\x01\x7f\"\\;";
    MSG_WriteString(&m.msg, text);
    MSG_WriteString(&m.msg, "line one\nline two");
    MSG_BeginReading(&m.msg);
    EXPECT_STREQ(MSG_ReadString(&m.msg), text);
    EXPECT_STREQ(MSG_ReadStringLine(&m.msg), "line one");
    EXPECT_STREQ(MSG_ReadStringLine(&m.msg), "line two");
}

// The one-call write must leave buffer and record exactly as its separate writes would, on
// either side of the room limit, into a byte already begun and over bytes it must not touch.
TEST(MsgPacked, RawThenBytesMatchesSeparateWrites)
{
    constexpr int32_t kSize = 64;
    const int32_t rawCounts[] = {0, 1, 7, 13, 32, 33, 57, 64};
    const int32_t byteCounts[] = {0, 1, 2, 4};
    std::mt19937_64 random(7);
    for (const int32_t rawCount : rawCounts) {
        for (const int32_t byteCount : byteCounts) {
            // With 64 bytes, room runs out from bit 256 on, where usedBytes reaches 33. Steps of 3
            // visit all eight offsets within a byte and also starts where only part fits: 13 raw
            // bits from bit 255 get their first 7 in, and the other 6 overflow.
            for (int32_t start = 0; start < 8 * 40; start += 3) {
                SCOPED_TRACE(testing::Message() << rawCount << " raw bits, " << byteCount << " bytes from bit " << start);
                const uint64_t raw = random();
                const auto bytes = static_cast<uint32_t>(random());
                TestMessage expected(kSize);
                TestMessage actual(kSize);
                // Random contents, the same in both buffers, expose a write that disturbs
                // neighbouring bits or bytes.
                for (size_t i = 0; i < expected.buffer.size(); i++)
                    expected.buffer[i] = static_cast<uint8_t>(random());
                // Every other case has the begun byte clean above the cursor, as written
                // streams have it, so that the bits can be read back.
                const bool clean = start % 2 == 0;
                // For start 12 this keeps the low 4 bits of byte 1, those below the cursor.
                if (clean)
                    expected.buffer[static_cast<size_t>(start / 8)] &= static_cast<uint8_t>((1u << (start % 8)) - 1);
                actual.buffer = expected.buffer;
                for (TestMessage* m : {&expected, &actual}) {
                    m->msg.bitPos = start;
                    m->msg.usedBytes = start / 8 + 1;
                }

                uint64_t rest = raw;
                // Seven is the widest write that is wholly raw; at 8 bits the value would go out
                // as a Huffman code. 13 bits go as 7 and then 6.
                for (int32_t left = rawCount; left > 0; left -= 7) {
                    const int32_t step = std::min(left, 7);
                    MSG_WriteBits(&expected.msg, static_cast<int32_t>(rest & ((1u << step) - 1)), step);
                    rest >>= step;
                }
                // A byte count of 0 would become a write of 0 bits, which drops the game.
                if (byteCount > 0)
                    MSG_WriteBits(&expected.msg, static_cast<int32_t>(bytes), 8 * byteCount);
                MSG_WriteRawThenBytes(&actual.msg, raw, rawCount, bytes, byteCount);

                EXPECT_EQ(actual.buffer, expected.buffer);
                EXPECT_EQ(actual.msg.bitPos, expected.msg.bitPos);
                EXPECT_EQ(actual.msg.usedBytes, expected.msg.usedBytes);
                EXPECT_EQ(actual.msg.overflowed, expected.msg.overflowed);
                if (actual.msg.overflowed || !clean)
                    continue;

                actual.msg.readPos = 0;
                actual.msg.bitPos = start;
                uint64_t back = 0;
                // One raw read yields at most 32 bits, so 57 are collected as 32 and then 25, each
                // part shifted to its place.
                for (int32_t done = 0; done < rawCount; done += 32)
                    back |= static_cast<uint64_t>(MSG_ReadRawBits(&actual.msg, std::min(rawCount - done, 32))) << done;
                EXPECT_EQ(back, rawCount == 64 ? raw : raw & ((uint64_t{1} << rawCount) - 1));
                if (byteCount > 0) {
                    const uint32_t mask = byteCount == 4 ? ~0u : (1u << (8 * byteCount)) - 1;
                    EXPECT_EQ(static_cast<uint32_t>(MSG_ReadBits(&actual.msg, 8 * byteCount)), bytes & mask);
                }
                EXPECT_EQ(actual.msg.bitPos, expected.msg.bitPos);
                // With nothing to read, readPos is still the 0 set above and says nothing about
                // usedBytes.
                if (rawCount + byteCount > 0) {
                    EXPECT_EQ(actual.msg.readPos, expected.msg.usedBytes);
                }
            }
        }
    }
}

} // namespace
