/*
 * Packs a CrashNotice into a flat datagram and unpacks it again. Both directions walk the same
 * order: magic, version, the fixed fields, then registers and frames, each list preceded by its
 * count. The encoder cuts counts down to the maximum, while the decoder rejects whatever does not
 * fit the layout exactly. A change to the order or a width must be made in both functions.
 */
#include "engine/core/crash/CrashNotice.h"

#include <algorithm>

namespace Sys {

namespace {

constexpr uint32_t kMagic = 0x4e435856; // "VXCN" read as a little-endian u32
constexpr uint32_t kVersion = 1;

class NoticeWriter {
public:
    explicit NoticeWriter(std::span<uint8_t, kMaxCrashNoticeSize> buffer)
        : m_buffer(buffer)
    {
    }
    // Writes the lowest byte first whatever the host's byte order: 0x4e435856 in 4 bytes becomes
    // 56 58 43 4e. The position is not checked here, so the caller must keep the total within the
    // buffer.
    void Put(uint64_t value, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
            m_buffer[m_position++] = static_cast<uint8_t>(value >> (8 * i));
    }
    [[nodiscard]] size_t Position() const { return m_position; }

private:
    std::span<uint8_t, kMaxCrashNoticeSize> m_buffer;
    size_t m_position = 0;
};

class NoticeReader {
public:
    explicit NoticeReader(std::span<const uint8_t> data)
        : m_data(data)
    {
    }
    [[nodiscard]] bool Get(uint64_t& value, size_t size)
    {
        // m_position never passes the end, so the subtraction cannot wrap. A failed read leaves
        // value and position untouched.
        if (m_data.size() - m_position < size)
            return false;
        value = 0;
        for (size_t i = 0; i < size; ++i)
            value |= uint64_t(m_data[m_position++]) << (8 * i);
        return true;
    }
    [[nodiscard]] bool Get32(uint32_t& value)
    {
        uint64_t wide = 0;
        if (!Get(wide, 4))
            return false;
        value = static_cast<uint32_t>(wide);
        return true;
    }
    [[nodiscard]] size_t Left() const { return m_data.size() - m_position; }

private:
    std::span<const uint8_t> m_data;
    size_t m_position = 0;
};

} // namespace

size_t EncodeCrashNotice(const CrashNotice& notice, std::span<uint8_t, kMaxCrashNoticeSize> buffer)
{
    NoticeWriter writer(buffer);
    writer.Put(kMagic, 4);
    writer.Put(kVersion, 4);
    // Signed fields travel as their 32-bit pattern: -6 is sent as fa ff ff ff, and the decoder's
    // cast restores it.
    writer.Put(static_cast<uint32_t>(notice.signal), 4);
    writer.Put(static_cast<uint32_t>(notice.code), 4);
    writer.Put(notice.faultAddress, 8);
    writer.Put(static_cast<uint32_t>(notice.threadId), 4);
    uint32_t registerCount = std::min<uint32_t>(notice.registerCount, kMaxCrashRegisters);
    writer.Put(registerCount, 4);
    for (uint32_t i = 0; i < registerCount; ++i)
        writer.Put(notice.registers[i], 8);
    uint32_t frameCount = std::min<uint32_t>(notice.frameCount, kMaxCrashFrames);
    writer.Put(frameCount, 4);
    for (uint32_t i = 0; i < frameCount; ++i)
        writer.Put(notice.frames[i], 8);
    return writer.Position();
}

std::optional<CrashNotice> DecodeCrashNotice(std::span<const uint8_t> datagram)
{
    if (datagram.size() > kMaxCrashNoticeSize)
        return std::nullopt;
    NoticeReader reader(datagram);
    uint32_t magic = 0;
    uint32_t version = 0;
    uint32_t signal = 0;
    uint32_t code = 0;
    uint32_t threadId = 0;
    CrashNotice notice;
    if (!reader.Get32(magic) || magic != kMagic || !reader.Get32(version) || version != kVersion)
        return std::nullopt;
    if (!reader.Get32(signal) || !reader.Get32(code) || !reader.Get(notice.faultAddress, 8) || !reader.Get32(threadId))
        return std::nullopt;
    notice.signal = static_cast<int32_t>(signal);
    notice.code = static_cast<int32_t>(code);
    notice.threadId = static_cast<int32_t>(threadId);

    // The count is checked before the loop trusts it. Dividing what is left avoids a
    // multiplication that could overflow: with 23 bytes left, 23 / 8 is 2, so a count of 3 is
    // refused. The reads in the loop therefore cannot fail.
    if (!reader.Get32(notice.registerCount) || notice.registerCount > kMaxCrashRegisters
        || reader.Left() / 8 < notice.registerCount)
        return std::nullopt;
    for (uint32_t i = 0; i < notice.registerCount; ++i)
        (void)reader.Get(notice.registers[i], 8);

    // This count's offset depends on the registers: 32 with none, 48 with two.
    if (!reader.Get32(notice.frameCount) || notice.frameCount > kMaxCrashFrames || reader.Left() / 8 < notice.frameCount)
        return std::nullopt;
    for (uint32_t i = 0; i < notice.frameCount; ++i)
        (void)reader.Get(notice.frames[i], 8);

    // The datagram must end with the last frame; extra bytes make it invalid.
    if (reader.Left() != 0)
        return std::nullopt;
    return notice;
}

} // namespace Sys
