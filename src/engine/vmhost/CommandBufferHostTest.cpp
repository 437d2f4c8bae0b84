/*
 * Drives IPC::CommandBufferHost with rings written the way a module writes them, and checks which
 * entries reach the handler, which drop text results and where the reader offset R ends. An entry
 * is a length word at R + 4 followed by its payload; consuming it moves R by 4 plus the padded
 * length, wrapping at the data size. RingImage plays the module: its memory goes to the host once
 * through HandOver, after which writes and Consume calls can alternate.
 */
#include "engine/vmhost/CommandBufferHost.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/testing/RingImage.h"

namespace {

using IPCTest::RingImage;
using Sys::detail::DropMessage;

// Records each handled message: its id, its words, and the reader offset the module saw
// published at that moment.
class RecordingHost : public IPC::CommandBufferHost {
public:
    explicit RecordingHost(const RingImage* image = nullptr)
        : CommandBufferHost("test")
        , m_image(image)
    {
    }
    // The id word arrives already split, 0x00020005 as major 2 and minor 5, and the reader stands
    // on the first argument.
    void HandleCommandBuffer(uint16_t major, uint16_t minor, IPC::Reader& reader) override
    {
        std::string entry = std::to_string(major) + "." + std::to_string(minor);
        // Only whole words are taken. The payload {5, 0, 0, 0, 9} is id 5 plus one stray byte, so
        // it records no argument.
        while (reader.BytesLeft() >= 4)
            entry += " " + std::to_string(reader.Read<uint32_t>());
        // Read inside the handler, so the text shows that R already lies past the entry being
        // handled: R=8 for an entry of 4 + 4 bytes at 0.
        if (m_image)
            entry += " R=" + std::to_string(m_image->Reader());
        handled.push_back(entry);
    }
    void Watch(const RingImage& image) { m_image = &image; }
    std::vector<std::string> handled;

private:
    // Not owned and may be null; a set image has to outlive the Consume calls.
    const RingImage* m_image;
};

// Filler payload. Its first four bytes serve as the id, so count has to be at least 4.
std::vector<uint8_t> Bytes(size_t count)
{
    return std::vector<uint8_t>(count, 0xAB);
}

TEST(CommandBufferHost, HandOverChecksTheSize)
{
    struct Row {
        uint64_t size;
        std::string drop;
        uint64_t dataSize;
    };
    // 100 and 127 are shorter than the 128-byte header, 128 is the header alone, and whatever
    // exceeds it is ring data: 4224 - 128 = 4096.
    for (const Row& row : std::vector<Row> {
             {100, "Buffer is too small, size is 100", 0},
             {127, "Buffer is too small, size is 127", 0},
             {128, "", 0},
             {128 + 4096, "", 4096},
         }) {
        SCOPED_TRACE(row.size);
        RecordingHost host;
        IPC::SharedMemory memory = IPC::SharedMemory::CreateMapped(row.size);
        EXPECT_EQ(DropMessage([&] { host.HandOver(std::move(memory)); }), row.drop);
        EXPECT_EQ(host.HasBuffer(), row.drop.empty());
        EXPECT_EQ(host.DataSize(), row.dataSize);
        EXPECT_EQ(host.ReaderOffset(), 0u);
    }
}

TEST(CommandBufferHost, AHandleClaimingMoreThanTheObjectIsRefused)
{
    RingImage image(64);
    IPC::SharedMemory shared = image.Share();
    IPC::HandleRecord record = shared.ToHandle();
    // The variable shared keeps the original descriptor, so the adopted record carries a duplicate
    // and the two objects do not close the same one.
    record.fd = fcntl(record.fd, F_DUPFD_CLOEXEC, 0);
    // 1 << 20 is the 1048576 of the drop text, far more than a ring of 64 bytes and its header.
    record.size = 1 << 20;
    RecordingHost host;
    EXPECT_EQ(DropMessage([&] { host.HandOver(IPC::SharedMemory::Adopt(record)); }),
        "IPC: Failed to map shared memory object of size 1048576: the object is smaller than that");
    EXPECT_FALSE(host.HasBuffer());
}

TEST(CommandBufferHost, ConsumeWithoutAUsableBufferDropsBeforeTouchingMemory)
{
    RecordingHost never;
    EXPECT_EQ(DropMessage([&] { never.Consume(); }), "Command buffer for test has no buffer to read");

    RecordingHost refused;
    (void)DropMessage([&] { refused.HandOver(IPC::SharedMemory::CreateMapped(64)); });
    EXPECT_EQ(DropMessage([&] { refused.Consume(); }), "Command buffer for test has no buffer to read");

    // A buffer of exactly the header: accepted, but no writer offset is ever inside it.
    RecordingHost empty;
    IPC::SharedMemory header = IPC::SharedMemory::CreateMapped(128);
    empty.HandOver(std::move(header));
    EXPECT_EQ(DropMessage([&] { empty.Consume(); }), "Invalid writerOffset 0 for size 0");
}

TEST(CommandBufferHost, TheDebugLinesNameTheBuffer)
{
    Cvar::SetValue("logs.level.test.commandBufferHost", "debug");
    CaptureTarget capture;
    RingImage image(4096);
    RecordingHost host;
    host.HandOver(image.Share());
    image.Append(RingImage::Message(7));
    host.Consume();
    // Cvars outlive the test, so the level goes back before the checks.
    Cvar::SetValue("logs.level.test.commandBufferHost", "warning");
    std::string text = capture.Text();
    EXPECT_NE(text.find("Received buffers of size 4096 for test"), std::string::npos) << text;
    EXPECT_NE(text.find("Consuming up to 8 data from buffer for test"), std::string::npos) << text;
}

// The ring cases: a filler entry first moves the reader offset to where the row wants it
// (the filler is handled too), then the row's own writes.
struct RingCase {
    const char* name;
    // A multiple of 4 keeps every length word in one piece; 66 with R at 60 puts the word at bytes
    // 64, 65, 0 and 1.
    uint64_t dataSize;
    // A filler of n bytes, n a multiple of 4, leaves R at n + 4: 56 gives 60.
    size_t fillerLength; // 0: no filler
    void (*write)(RingImage&);
    std::vector<std::string> handled; // after the filler's
    // Empty when the row must not drop.
    std::string drop;
    uint32_t readerAfter; // in the engine and in the header
};

// The reader may take W - R - 4 bytes, counted around the ring, and an entry of length L needs 4 +
// L of them.
const std::vector<RingCase> kRingCases = {
    {"an empty ring (W = R + 4) handles nothing", 64, 0, [](RingImage&) {}, {}, "", 0},
    {"one entry of L = 4: an id and no arguments", 64, 0,
        [](RingImage& ring) { ring.Append(RingImage::Message(0x00020005)); }, {"2.5 R=8"}, "", 8},
    {"entries in order, R published after each", 256, 0,
        [](RingImage& ring) {
            ring.Append(RingImage::Message(1, {10}));
            ring.Append(RingImage::Message(2, {20, 21}));
            ring.Append(RingImage::Message(3));
        },
        {"0.1 10 R=12", "0.2 20 21 R=28", "0.3 R=36"}, "", 36},
    {"an unpadded length is padded when R moves", 64, 0,
        [](RingImage& ring) { ring.Append({5, 0, 0, 0, 9}); }, {"0.5 R=12"}, "", 12},
    {"the length word crosses the end of the ring", 66, 56,
        [](RingImage& ring) { ring.Append(RingImage::Message(4, {44})); }, {"0.4 44 R=6"}, "", 6},
    {"the payload crosses the end of the ring", 64, 48,
        [](RingImage& ring) { ring.Append(RingImage::Message(6, {1, 2})); }, {"0.6 1 2 R=4"}, "", 4},
    {"an entry ending exactly at the end of the ring", 64, 44,
        [](RingImage& ring) { ring.Append(RingImage::Message(9, {99})); }, {"0.9 99 R=60"}, "", 60},
    {"whole, straddling and whole again across the end in one call", 64, 36,
        [](RingImage& ring) {
            // The filler leaves R at 40 and the first entry at 52. The second has its length word
            // at 56, its id at 60 and its arguments at 0 and 4, so R becomes 52 + 16 = 68, which
            // is 4.
            ring.Append(RingImage::Message(1, {11}));
            ring.Append(RingImage::Message(2, {21, 22}));
            ring.Append(RingImage::Message(3, {31}));
        },
        {"0.1 11 R=52", "0.2 21 22 R=4", "0.3 31 R=16"}, "", 16},
    // Runs of one length let the loop find the next entry before loading its length word;
    // every change of length, and an entry of the same length that no longer fits, must
    // still be seen.
    {"runs of one length, then another, then the first again", 256, 0,
        [](RingImage& ring) {
            ring.Append(RingImage::Message(1, {1}));
            ring.Append(RingImage::Message(1, {2}));
            ring.Append(RingImage::Message(2, {3, 4}));
            ring.Append(RingImage::Message(2, {5, 6}));
            ring.Append(RingImage::Message(1, {7}));
        },
        {"0.1 1 R=12", "0.1 2 R=24", "0.2 3 4 R=40", "0.2 5 6 R=56", "0.1 7 R=68"}, "", 68},
    {"an entry as long as the one before straddles the end", 64, 28,
        [](RingImage& ring) {
            // The first two end at 44 and 56. The third has its length word in the last four
            // bytes, 60 to 63, and its whole payload at the ring's start.
            ring.Append(RingImage::Message(1, {11}));
            ring.Append(RingImage::Message(2, {22}));
            ring.Append(RingImage::Message(3, {33}));
        },
        {"0.1 11 R=44", "0.2 22 R=56", "0.3 33 R=4"}, "", 4},
    {"an entry as long as the one before runs past the writer", 64, 0,
        [](RingImage& ring) {
            ring.Append(RingImage::Message(1, {10}));
            // The second length word, at R + 4 = 16, repeats the length 8, but W = 24 leaves 24 -
            // 12 - 4 = 8 bytes where the entry needs 12.
            ring.PutWord(16, 8);
            ring.SetWriter(24);
        },
        {"0.1 10 R=12"}, "Command buffer for test had an incomplete message write", 12},
    {"L = 0 drops after R has moved", 64, 0, [](RingImage& ring) { ring.Append({}); }, {},
        "IPC: Unexpected end of message", 4},
    {"a short length write", 64, 0, [](RingImage& ring) { ring.SetWriter(6); }, {},
        "Command buffer for test had an incomplete length write", 0},
    {"a short message write", 64, 0,
        [](RingImage& ring) {
            // 16 - 0 - 4 = 12 bytes can be read, but a payload of 12 needs 16 with its length
            // word.
            ring.PutWord(4, 12);
            ring.SetWriter(16);
        },
        {}, "Command buffer for test had an incomplete message write", 0},
    {"a length near 2^32 is not taken as small", 64, 0,
        [](RingImage& ring) {
            // Adding the 4 bytes of the length word in 32 bits would give 0 and seem to fit.
            ring.PutWord(4, 0xFFFFFFFC);
            ring.SetWriter(16);
        },
        {}, "Command buffer for test had an incomplete message write", 0},
    {"W not below the data size", 64, 0, [](RingImage& ring) { ring.SetWriter(64); }, {},
        "Invalid writerOffset 64 for size 64", 0},
    {"W equal to R is corrupt", 64, 0, [](RingImage& ring) { ring.SetWriter(0); }, {},
        "Invalid writerOffset 0 for size 64", 0},
    {"entries before a bad one stay handled", 64, 0,
        [](RingImage& ring) {
            // The first entry moves R to 8. The empty one is stepped over, to 12, before its
            // missing id drops.
            ring.Append(RingImage::Message(1));
            ring.Append({});
        },
        {"0.1 R=8"}, "IPC: Unexpected end of message", 12},
};

TEST(CommandBufferHost, ConsumesTheRing)
{
    for (const RingCase& row : kRingCases) {
        SCOPED_TRACE(row.name);
        RingImage image(row.dataSize);
        RecordingHost host(&image);
        host.HandOver(image.Share());
        if (row.fillerLength) {
            // Consumed before the row writes: a filler of 48 takes 52 bytes, and a 16-byte entry
            // would not fit beside it in a ring of 64.
            image.Append(Bytes(row.fillerLength));
            host.Consume();
            ASSERT_EQ(host.handled.size(), 1u);
            host.handled.clear();
        }
        row.write(image);
        EXPECT_EQ(DropMessage([&] { host.Consume(); }), row.drop);
        EXPECT_EQ(host.handled, row.handled);
        EXPECT_EQ(host.ReaderOffset(), row.readerAfter);
        // What the module sees: R is published after every entry, and only then.
        EXPECT_EQ(image.Reader(), row.readerAfter);
    }
}

// Reads `words` words from every entry, whatever its length.
class WordsHost : public IPC::CommandBufferHost {
public:
    WordsHost()
        : CommandBufferHost("test")
    {
    }
    void HandleCommandBuffer(uint16_t, uint16_t minor, IPC::Reader& reader) override
    {
        // BytesLeft is not asked on purpose: the reader itself has to stop a read past the entry's
        // end.
        for (int i = 0; i < words; i++)
            (void)reader.Read<uint32_t>();
        // Reached only when the reads succeed, so an entry that drops is missing from the list.
        handled.push_back(minor);
    }
    int words = 0;
    std::vector<uint16_t> handled;
};

TEST(CommandBufferHost, AnEntryIsReadOnlyToItsLength)
{
    // Reading past an entry's one word drops, though the next entry's bytes follow it in
    // the ring or, for an entry straddling the end, at the ring's start.
    struct Row {
        const char* name;
        size_t fillerLength; // 0: no filler
        uint32_t readerAfter;
    };
    // Whole: 16 + 12 = 28. Straddling: the filler leaves R at 36 and the first entry at 52; the
    // second has its id at 60 and its word at 0, and ends at 64, which is 0. R counts the dropping
    // entry because it moves before the handler runs.
    for (const Row& row : std::vector<Row> {
             {"whole in the ring", 0, 28},
             {"straddling the end", 32, 0},
         }) {
        SCOPED_TRACE(row.name);
        RingImage image(64);
        WordsHost host;
        host.HandOver(image.Share());
        if (row.fillerLength) {
            image.Append(Bytes(row.fillerLength));
            host.Consume();
            host.handled.clear();
        }
        host.words = 2;
        image.Append(RingImage::Message(1, {5, 6}));
        image.Append(RingImage::Message(2, {7}));
        image.Append(RingImage::Message(3, {8, 9}));
        EXPECT_EQ(DropMessage([&] { host.Consume(); }), "IPC: Unexpected end of message");
        EXPECT_EQ(host.handled, (std::vector<uint16_t> {1}));
        EXPECT_EQ(image.Reader(), row.readerAfter);
    }
}

TEST(CommandBufferHost, AHandlerReleasingTheBufferEndsTheBatch)
{
    // Whatever the handler does, the loop must not read the ring it no longer holds.
    struct ReleasingHost : RecordingHost {
        void HandleCommandBuffer(uint16_t major, uint16_t minor, IPC::Reader& reader) override
        {
            // Records first, while the buffer is still held.
            RecordingHost::HandleCommandBuffer(major, minor, reader);
            Release();
        }
    };
    RingImage image(64);
    ReleasingHost host;
    host.HandOver(image.Share());
    image.Append(RingImage::Message(1, {10}));
    image.Append(RingImage::Message(2, {20}));
    EXPECT_EQ(DropMessage([&] { host.Consume(); }), "");
    EXPECT_EQ(host.handled, (std::vector<std::string> {"0.1 10"}));
    EXPECT_FALSE(host.HasBuffer());
    // R was published for the first entry, 4 + 8 = 12, and the second stays unread in the ring.
    EXPECT_EQ(image.Reader(), 12u);
}

TEST(CommandBufferHost, ARingReadWrapsToTheStart)
{
    RingImage image(64);
    // Each byte holds its own offset, so a copy from the wrong place shows in the values.
    for (uint32_t i = 0; i < 64; i++)
        image.Ring()[i] = static_cast<uint8_t>(i);
    RecordingHost host;
    host.HandOver(image.Share());
    std::vector<uint8_t> bytes(14);
    // Takes 10 bytes from 54 to 63, then 4 from offset 0.
    host.ReadRing(54, bytes.data(), bytes.size());
    EXPECT_EQ(bytes, (std::vector<uint8_t> {54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 0, 1, 2, 3}));
}

} // namespace
