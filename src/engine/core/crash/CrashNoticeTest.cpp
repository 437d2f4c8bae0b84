/*
 * Checks the crash notice codec by building sample notices, encoding them to byte vectors and
 * decoding those again. The byte layout is also compared with a handwritten header, so an error
 * mirrored in both directions would still show. Malformed datagrams are derived from one good
 * encoding by changing a byte or the length.
 */
#include "engine/core/crash/CrashNotice.h"

#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The counts must stay within the array sizes, 32 and 64, because the loops index without a check.
// Entries past the counts stay zero.
Sys::CrashNotice SampleNotice(uint32_t registers, uint32_t frames)
{
    Sys::CrashNotice notice;
    notice.signal = 11;
    // A negative code shows that the sign survives the trip.
    notice.code = -6;
    notice.faultAddress = 0x8877665544332211;
    notice.threadId = 4242;
    notice.registerCount = registers;
    for (uint32_t i = 0; i < registers; ++i)
        notice.registers[i] = 0x1000 + i;
    notice.frameCount = frames;
    for (uint32_t i = 0; i < frames; ++i)
        notice.frames[i] = 0xffff000000000000 + i;
    return notice;
}

std::vector<uint8_t> Encode(const Sys::CrashNotice& notice)
{
    std::array<uint8_t, Sys::kMaxCrashNoticeSize> buffer;
    size_t size = Sys::EncodeCrashNotice(notice, buffer);
    // Drops the unused tail, so the vector's size is the datagram's size.
    return {buffer.begin(), buffer.begin() + size};
}

TEST(CrashNotice, RoundTripsEveryField)
{
    struct Case {
        uint32_t registers;
        uint32_t frames;
    };
    const Case cases[] = {{0, 0}, {23, 5}, {Sys::kMaxCrashRegisters, Sys::kMaxCrashFrames}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.registers << " registers, " << c.frames << " frames");
        Sys::CrashNotice sent = SampleNotice(c.registers, c.frames);
        std::vector<uint8_t> bytes = Encode(sent);
        EXPECT_EQ(bytes.size(), 36 + 8 * (c.registers + c.frames));
        std::optional<Sys::CrashNotice> got = Sys::DecodeCrashNotice(bytes);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->signal, 11);
        EXPECT_EQ(got->code, -6);
        EXPECT_EQ(got->faultAddress, 0x8877665544332211u);
        EXPECT_EQ(got->threadId, 4242);
        EXPECT_EQ(got->registerCount, c.registers);
        EXPECT_EQ(got->frameCount, c.frames);
        // Whole arrays are compared, so the decoder must also leave the entries past the count at
        // zero.
        EXPECT_EQ(got->registers, sent.registers);
        EXPECT_EQ(got->frames, sent.frames);
    }
}

TEST(CrashNotice, IsLittleEndianOnTheWire)
{
    std::vector<uint8_t> bytes = Encode(SampleNotice(1, 0));
    // Here -6 becomes fa ff ff ff and 4242, which is 0x1092, becomes 92 10 00 00; the last two
    // bytes begin register 0x1000.
    const uint8_t head[] = {'V', 'X', 'C', 'N', 1, 0, 0, 0, 11, 0, 0, 0, 0xfa, 0xff, 0xff, 0xff,
        0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x92, 0x10, 0, 0, 1, 0, 0, 0, 0x00, 0x10};
    ASSERT_GE(bytes.size(), sizeof(head));
    EXPECT_EQ(std::memcmp(bytes.data(), head, sizeof(head)), 0);
}

TEST(CrashNotice, CountsOverTheMaximaAreCutWhenEncoding)
{
    // The counts are raised afterwards, since SampleNotice would write past its arrays with 1000.
    Sys::CrashNotice notice = SampleNotice(0, 0);
    notice.registerCount = 1000;
    notice.frameCount = 1000;
    std::optional<Sys::CrashNotice> got = Sys::DecodeCrashNotice(Encode(notice));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->registerCount, Sys::kMaxCrashRegisters);
    EXPECT_EQ(got->frameCount, Sys::kMaxCrashFrames);
}

TEST(CrashNotice, RejectsMalformedDatagrams)
{
    // Two registers and three frames give 36 + 8 * 5 = 76 bytes, with the frame count at offset 32
    // + 8 * 2 = 48.
    const std::vector<uint8_t> good = Encode(SampleNotice(2, 3));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    auto with = [&](size_t offset, uint8_t value) {
        std::vector<uint8_t> bytes = good;
        bytes[offset] = value;
        return bytes;
    };
    auto cut = [&](size_t size) { return std::vector<uint8_t>(good.begin(), good.begin() + size); };
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    const Case cases[] = {
        {"empty", {}},
        {"header only", cut(8)},
        {"wrong magic", with(0, 'W')},
        {"wrong version", with(4, 2)},
        {"register count over the maximum", with(28, Sys::kMaxCrashRegisters + 1)},
        {"register count past the end", with(28, 20)},
        {"frame count past the end", with(48, 4)},
        {"one byte short", cut(good.size() - 1)},
        {"trailing byte", trailing},
        {"longer than any notice", std::vector<uint8_t>(Sys::kMaxCrashNoticeSize + 1, 0)},
    };
    // Unless the unchanged bytes decode, the refusals below would prove nothing.
    ASSERT_TRUE(Sys::DecodeCrashNotice(good));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(Sys::DecodeCrashNotice(c.bytes));
    }
}

} // namespace
