#include "engine/core/formats/ByteOrder.h"

#include <gtest/gtest.h>

namespace {

// Bytes with the high bit set: a char that sign-extends before the shift spoils the higher
// bytes. Reading from offset 1 keeps the words unaligned.
constexpr unsigned char kBytes[] = {0x00, 0x81, 0xfe, 0x7f, 0xc0, 0x01, 0x80, 0xff, 0x10};

TEST(ByteOrder, ReadsLeastSignificantByteFirstAtAnyAlignment)
{
    EXPECT_EQ(ByteOrder::ReadLittle16(kBytes + 1), 0xfe81u);
    EXPECT_EQ(ByteOrder::ReadLittle32(kBytes + 1), 0xc07ffe81u);
    EXPECT_EQ(ByteOrder::ReadLittle64(kBytes + 1), 0x10ff8001c07ffe81u);
}

TEST(ByteOrder, SignedCharsAndStdBytesReadAsTheSameWord)
{
    const auto* chars = reinterpret_cast<const char*>(kBytes);
    const auto* bytes = reinterpret_cast<const std::byte*>(kBytes);
    EXPECT_EQ(ByteOrder::ReadLittle32(chars + 5), 0x10ff8001u);
    EXPECT_EQ(ByteOrder::ReadLittle32(bytes + 5), 0x10ff8001u);
}

TEST(ByteOrder, ReadsFloatsFromTheirBitPattern)
{
    constexpr unsigned char kMinusOneAndAHalf[] = {0x00, 0x00, 0xc0, 0xbf};
    EXPECT_EQ(ByteOrder::ReadLittleFloat(kMinusOneAndAHalf), -1.5f);
}

} // namespace
