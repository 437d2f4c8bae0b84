/*
 * Checks the serialisation rules from both sides: values go through a Writer and come back out of
 * a Reader, and hand-made byte sequences go straight into a Reader to reach the failing paths.
 * Failures are told apart by the drop's text, which DropMessage returns for comparison. The later
 * tests cover what the reader owns: bytes it views or copies, and descriptors, for which real ones
 * are opened and checked.
 */
#include "engine/vmhost/Serialize.h"

#include <array>
#include <span>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/vmhost/testing/TestSupport.h"

namespace {

using Sys::detail::DropMessage;

// Hands the writer's handle records over as they are, without duplicating descriptors, so the
// reader would close the very descriptors the writer recorded. The tests that send handles
// therefore fill their reader by hand.
IPC::Reader ReaderOf(const IPC::Writer& writer)
{
    IPC::Reader reader;
    reader.AppendData(writer.Data().data(), writer.Data().size());
    for (const IPC::HandleRecord& record : writer.Handles())
        reader.AppendHandle(record);
    return reader;
}

// AppendData copies the bytes, so the argument may be a temporary, and the window stays valid when
// the reader is returned.
IPC::Reader ReaderOfBytes(const std::vector<uint8_t>& bytes)
{
    IPC::Reader reader;
    reader.AppendData(bytes.data(), bytes.size());
    return reader;
}

// The closing CheckEndRead makes this fail for a rule that writes more than it reads back, even
// when the value itself compares equal.
template <typename T>
T RoundTrip(const T& value)
{
    IPC::Writer writer;
    writer.Write(value);
    IPC::Reader reader = ReaderOf(writer);
    T back = reader.Read<T>();
    reader.CheckEndRead();
    return back;
}

// Has no rule of its own, so it takes the primary template and travels as the 12 bytes of its
// three floats.
struct Vec3 {
    float x, y, z;
    bool operator==(const Vec3&) const = default;
};

TEST(Serialize, EveryValueTypeRoundTrips)
{
    EXPECT_EQ(RoundTrip<int32_t>(INT32_MIN), INT32_MIN);
    EXPECT_EQ(RoundTrip<uint32_t>(0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(RoundTrip<int64_t>(-5'000'000'000), -5'000'000'000);
    EXPECT_EQ(RoundTrip<uint8_t>(200), 200);
    EXPECT_EQ(RoundTrip<float>(-1.5f), -1.5f);
    EXPECT_EQ(RoundTrip(true), true);
    EXPECT_EQ(RoundTrip(false), false);
    EXPECT_EQ(RoundTrip(std::string()), "");
    // The explicit length of 4 keeps the bytes after the embedded zero; built from the literal
    // alone, the string would end at "a". It shows that the length prefix, not a terminator,
    // decides where a string stops.
    EXPECT_EQ(RoundTrip(std::string("a\0b\xff", 4)), std::string("a\0b\xff", 4));
    EXPECT_EQ(RoundTrip(std::optional<std::string>()), std::nullopt);
    EXPECT_EQ(RoundTrip(std::optional<std::string>("x")), "x");
    EXPECT_EQ(RoundTrip(std::vector<int32_t> {}), std::vector<int32_t> {});
    EXPECT_EQ(RoundTrip(std::vector<int32_t> {1, -2, 3}), (std::vector<int32_t> {1, -2, 3}));
    // std::vector<bool> has no array of bool to copy from, so it is left out of the raw-element
    // path and goes element by element, one byte each.
    EXPECT_EQ(RoundTrip(std::vector<bool> {true, false, true}), (std::vector<bool> {true, false, true}));
    using StringPairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(RoundTrip(StringPairs {{"a", "b"}, {"", "c"}}), (StringPairs {{"a", "b"}, {"", "c"}}));
    using Nested = std::vector<std::optional<std::vector<std::string>>>;
    // An absent element costs one byte, so this takes 20 in all: 4 for the outer count, 1 for the
    // nullopt, 1 for the present flag, 4 for the inner count and 5 for each one-letter string.
    EXPECT_EQ(RoundTrip(Nested {std::nullopt, std::vector<std::string> {"p", "q"}}),
        (Nested {std::nullopt, std::vector<std::string> {"p", "q"}}));
    using Map = std::map<std::string, int32_t>;
    EXPECT_EQ(RoundTrip(Map {{"one", 1}, {"two", 2}}), (Map {{"one", 1}, {"two", 2}}));
    using Tuple = std::tuple<int32_t, std::string, bool>;
    EXPECT_EQ(RoundTrip(Tuple {7, "seven", true}), (Tuple {7, "seven", true}));
    EXPECT_EQ(RoundTrip(Vec3 {1, 2, 3}), (Vec3 {1, 2, 3}));
}

// Compares with fixed bytes because a round trip cannot notice a format change made alike in
// writing and reading.
TEST(Serialize, WritesTheDocumentedBytes)
{
    IPC::Writer writer;
    writer.Write<uint32_t>(0x00040002);
    writer.Write(std::string());
    writer.Write(true);
    writer.Write(std::string("hi"));
    writer.Write(std::vector<int16_t> {1, -1});
    writer.Write(std::optional<int32_t>(5));
    writer.Write(std::optional<int32_t>());
    writer.Write(std::map<std::string, bool> {{"k", false}});
    std::vector<uint8_t> expected = {
        0x02, 0x00, 0x04, 0x00,                         // id, little-endian
        0x00, 0x00, 0x00, 0x00,                         // empty string
        0x01,                                           // true
        0x02, 0x00, 0x00, 0x00, 'h', 'i',               // string
        0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0xff, 0xff, // list of two int16
        0x01, 0x05, 0x00, 0x00, 0x00,                   // present optional
        0x00,                                           // absent optional
        0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 'k', 0x00, // map of one
    };
    EXPECT_EQ(writer.Data(), expected);
    EXPECT_TRUE(writer.Handles().empty());
}

TEST(Serialize, BoolReadsOnlyBitZero)
{
    // 3 is binary 11, so bit 0 is set and it reads as true; 2 is binary 10 and reads as false
    // although it is not zero.
    IPC::Reader reader = ReaderOfBytes({3, 2});
    EXPECT_TRUE(reader.Read<bool>());
    EXPECT_FALSE(reader.Read<bool>());
}

TEST(Serialize, EmptyListTouchesNoFurtherBytes)
{
    // The first four bytes are the count 0, and the 9 after them must stay unread.
    IPC::Reader reader = ReaderOfBytes({0, 0, 0, 0, 9});
    EXPECT_TRUE(reader.Read<std::vector<std::string>>().empty());
    EXPECT_EQ(reader.BytesLeft(), 1u);
}

// The full message has 36 bytes, and each shorter prefix must give the same text wherever it
// breaks off. The list's count of 2 ends at byte 15. With 22 bytes, 7 remain, room for one 4-byte
// minimum, so ReadCount drops. With 23 bytes the count passes, "d" takes 5 of the 8 left, and the
// second string's length fails in ReadData.
TEST(Serialize, EveryTruncationDropsUnexpectedEnd)
{
    IPC::Writer writer;
    writer.Write(std::tuple<int32_t, std::string, std::vector<std::string>, std::optional<int64_t>, bool> {
        1, "abc", {"d", "ef"}, int64_t {9}, true});
    const std::vector<uint8_t>& full = writer.Data();
    for (size_t length = 0; length < full.size(); ++length) {
        SCOPED_TRACE(length);
        IPC::Reader reader = ReaderOfBytes(std::vector<uint8_t>(full.begin(), full.begin() + length));
        EXPECT_EQ(DropMessage([&] {
            (void)reader.Read<std::tuple<int32_t, std::string, std::vector<std::string>, std::optional<int64_t>, bool>>();
        }),
            "IPC: Unexpected end of message");
    }
}

TEST(Serialize, ReadAndCallPassesTheValuesInOrder)
{
    IPC::Writer writer;
    writer.Write(int32_t {-7});
    writer.Write(1.5f);
    writer.Write(std::array<int16_t, 2> {3, -4});
    writer.Write(uint8_t {200});
    const std::vector<uint8_t>& bytes = writer.Data();
    IPC::Reader reader = ReaderOfBytes(bytes);
    // All four types are plain bytes, so the overload with a single length check is chosen: 13
    // bytes, with the values at offsets 0, 4, 8 and 12. The array goes without a count, unlike a
    // std::vector.
    IPC::ReadAndCall<int32_t, float, std::array<int16_t, 2>, uint8_t>(reader,
        [](int32_t a, float b, std::array<int16_t, 2> c, uint8_t d) {
            EXPECT_EQ(a, -7);
            EXPECT_EQ(b, 1.5f);
            EXPECT_EQ(c, (std::array<int16_t, 2> {3, -4}));
            EXPECT_EQ(d, 200);
        });
    EXPECT_EQ(reader.BytesLeft(), 0u);

    // One byte short: nothing is called.
    IPC::Reader shortReader = ReaderOfBytes(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1));
    // Stays false because the 12 bytes present are compared with the 13 needed before any value is
    // loaded.
    bool called = false;
    EXPECT_EQ(DropMessage([&] {
        IPC::ReadAndCall<int32_t, float, std::array<int16_t, 2>, uint8_t>(shortReader,
            [&](int32_t, float, std::array<int16_t, 2>, uint8_t) { called = true; });
    }),
        "IPC: Unexpected end of message");
    EXPECT_FALSE(called);

    // The same from bytes no reader holds: a byte left over is ignored, one short drops.
    std::vector<uint8_t> longer = bytes;
    longer.push_back(9);
    int calls = 0;
    IPC::ReadAndCall<int32_t, float, std::array<int16_t, 2>, uint8_t>(std::span<const uint8_t>(longer),
        [&](int32_t a, float b, std::array<int16_t, 2> c, uint8_t d) {
            EXPECT_EQ(a, -7);
            EXPECT_EQ(b, 1.5f);
            EXPECT_EQ(c, (std::array<int16_t, 2> {3, -4}));
            EXPECT_EQ(d, 200);
            calls++;
        });
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(DropMessage([&] {
        IPC::ReadAndCall<int32_t, float, std::array<int16_t, 2>, uint8_t>(
            std::span<const uint8_t>(bytes.data(), bytes.size() - 1),
            [&](int32_t, float, std::array<int16_t, 2>, uint8_t) { calls++; });
    }),
        "IPC: Unexpected end of message");
    EXPECT_EQ(calls, 1);

    // A bool among them keeps its own rule: only bit 0 counts.
    IPC::Reader mixed = ReaderOfBytes({5, 0, 0, 0, 2, 6, 0, 0, 0});
    // bool declares no kPlainBytes, which rules out the single-check overload and sends the call
    // through Read for each value. The byte 2 thus passes through the bool rule and gives false,
    // and the last integer starts at offset 5.
    IPC::ReadAndCall<int32_t, bool, int32_t>(mixed, [](int32_t a, bool b, int32_t c) {
        EXPECT_EQ(a, 5);
        EXPECT_FALSE(b);
        EXPECT_EQ(c, 6);
    });
}

TEST(Serialize, AReaderViewsBytesInPlaceAndOwnsWhatIsAppended)
{
    std::vector<uint8_t> bytes {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    IPC::Reader reader;
    reader.View(bytes.data(), 8);
    EXPECT_EQ(reader.Size(), 8u);
    // Changed after View and before the read, so reading 7 proves that the reader looks at the
    // caller's memory and holds no copy.
    bytes[0] = 7;
    EXPECT_EQ(reader.Read<uint32_t>(), 7u);
    // The third word lies beyond the view.
    IPC::Reader moved = std::move(reader);
    EXPECT_EQ(moved.Read<uint32_t>(), 2u);
    EXPECT_EQ(DropMessage([&] { (void)moved.Read<uint32_t>(); }), "IPC: Unexpected end of message");

    // Appending to a view copies the viewed bytes first, keeping the read position.
    moved.View(bytes.data(), 8);
    EXPECT_EQ(moved.Read<uint32_t>(), 7u);
    const uint8_t more[] = {4, 0, 0, 0};
    // The window is not in the reader's own storage here, so its 8 bytes are copied before the 4
    // new ones are added, and the cursor stays at offset 4.
    moved.AppendData(more, sizeof(more));
    // Comes after the copy, so the next read must still give 2; a 9 would mean that the reader was
    // still looking at the caller's bytes.
    bytes[4] = 9;
    EXPECT_EQ(moved.Read<uint32_t>(), 2u);
    EXPECT_EQ(moved.Read<uint32_t>(), 4u);
    EXPECT_EQ(moved.BytesLeft(), 0u);
}

TEST(Serialize, CheckEndReadReportsLeftovers)
{
    IPC::Reader extraByte = ReaderOfBytes({1, 0, 0, 0, 0});
    (void)extraByte.Read<int32_t>();
    EXPECT_EQ(DropMessage([&] { extraByte.CheckEndRead(); }), "Reader: Unread bytes at end of message");

    // A duplicate, because the reader closes the handle it was given and must not close the
    // process's real standard error.
    int fd = dup(STDERR_FILENO);
    IPC::Reader extraHandle;
    extraHandle.AppendHandle({fd, IPC::HandleTag::Plain, 0, 0});
    EXPECT_EQ(DropMessage([&] { extraHandle.CheckEndRead(); }), "Reader: Unread handles at end of message");

    IPC::Reader noHandle;
    EXPECT_EQ(DropMessage([&] { (void)noHandle.TakeHandle(); }), "Reader: Unexpected end of message");
}

// Counts are checked against what the message holds before anything is allocated, so a
// dozen bytes cannot make the reader reserve gigabytes.
TEST(Serialize, CountsAreBoundedByThePresentBytes)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string expected;
    };
    // The limit is 0xFFFFFFFF divided by the size of a pair in memory. With 32-byte strings a pair
    // takes 64, so the limit is 0x03FFFFFF. The first count, 0x04000000, is one above it. The
    // second equals it and passes, then fails because the 4 bytes left cannot hold even one pair
    // of 8 bytes minimum.
    std::vector<Case> cases = {
        {"string pairs over their limit", {0x00, 0x00, 0x00, 0x04}, "IPC: Size out of range in message"},
        {"string pairs at their limit", {0xff, 0xff, 0xff, 0x03, 0, 0, 0, 0}, "IPC: Unexpected end of message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPC::Reader reader = ReaderOfBytes(c.bytes);
        EXPECT_EQ(DropMessage([&] { (void)reader.Read<std::vector<std::pair<std::string, std::string>>>(); }),
            c.expected);
    }
    // A 12-byte message: id, a huge count, four bytes.
    std::vector<uint8_t> twelve = {1, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 1, 2, 3, 4};
    // One-byte elements put the limit at 0xFFFFFFFF, so this count passes the first check and is
    // stopped by the 4 bytes that remain.
    IPC::Reader bytes = ReaderOfBytes(twelve);
    (void)bytes.Read<uint32_t>();
    EXPECT_EQ(DropMessage([&] { (void)bytes.Read<std::vector<uint8_t>>(); }), "IPC: Unexpected end of message");
    // Just under the limit of a list of strings: 4 GiB of strings if it were reserved.
    std::vector<uint8_t> twelveStrings = {1, 0, 0, 0, 0xff, 0xff, 0xff, 0x07, 1, 2, 3, 4};
    IPC::Reader strings = ReaderOfBytes(twelveStrings);
    (void)strings.Read<uint32_t>();
    EXPECT_EQ(DropMessage([&] { (void)strings.Read<std::vector<std::string>>(); }), "IPC: Unexpected end of message");
    IPC::Reader text = ReaderOfBytes(twelve);
    (void)text.Read<uint32_t>();
    EXPECT_EQ(DropMessage([&] { (void)text.Read<std::string>(); }), "IPC: Unexpected end of message");
    // Handles occupy no bytes, so their count is compared with the handle records left, here none.
    // That is why the text begins with "Reader:" and not "IPC:".
    IPC::Reader handles = ReaderOfBytes(twelveStrings);
    (void)handles.Read<uint32_t>();
    EXPECT_EQ(DropMessage([&] { (void)handles.Read<std::vector<IPC::FileHandle>>(); }),
        "Reader: Unexpected end of message");
}

TEST(Serialize, HandlesTravelOutsideTheBytes)
{
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    IPC::FileHandle readEnd({pipeFds[0], IPC::HandleTag::Plain, 0, 0});
    IPC::Writer writer;
    writer.Write<int32_t>(1);
    writer.Write(readEnd);
    writer.WriteHandle({pipeFds[1], IPC::HandleTag::HostFile, 0644, 0});
    // Only the int32_t is in the bytes; both handles went to the separate record list.
    EXPECT_EQ(writer.Data().size(), 4u);
    ASSERT_EQ(writer.Handles().size(), 2u);

    // The reader gets copies of the descriptors, as the receive side would.
    IPC::Reader reader;
    reader.AppendData(writer.Data().data(), writer.Data().size());
    reader.AppendHandle({dup(pipeFds[0]), IPC::HandleTag::Plain, 0, 0});
    reader.AppendHandle({dup(pipeFds[1]), IPC::HandleTag::HostFile, 0644, 0});
    EXPECT_EQ(reader.Read<int32_t>(), 1);
    IPC::FileHandle first = reader.Read<IPC::FileHandle>();
    IPC::FileHandle second = reader.Read<IPC::FileHandle>();
    reader.CheckEndRead();
    EXPECT_EQ(second.Record().tag, IPC::HandleTag::HostFile);
    EXPECT_EQ(second.Record().mode, 0644u);
    // A byte written to the second handle and read from the first shows that the records came back
    // in the order they were written and still refer to the two ends of one pipe.
    ASSERT_EQ(write(second.Fd(), "z", 1), 1);
    char c = 0;
    ASSERT_EQ(read(first.Fd(), &c, 1), 1);
    EXPECT_EQ(c, 'z');
    // This end was never wrapped in a FileHandle under its original number, so the test closes it
    // itself.
    close(pipeFds[1]);
}

TEST(Serialize, DestroyedReaderClosesOnlyUntakenHandles)
{
    int taken = dup(STDERR_FILENO);
    int untaken = dup(STDERR_FILENO);
    {
        // The block ends both readers before the descriptors are checked. The moved-to reader
        // closes the untaken one, while the moved-from reader has been emptied and has nothing to
        // close a second time.
        IPC::Reader reader;
        reader.AppendHandle({taken, IPC::HandleTag::Plain, 0, 0});
        reader.AppendHandle({untaken, IPC::HandleTag::Plain, 0, 0});
        EXPECT_EQ(reader.TakeHandle().fd, taken);
        IPC::Reader moved = std::move(reader); // ownership moves with the reader
    }
    EXPECT_TRUE(IPCTest::IsOpenFd(taken));
    EXPECT_FALSE(IPCTest::IsOpenFd(untaken));
    // TakeHandle passed this descriptor to the caller, so closing it is the test's job.
    close(taken);
}

} // namespace
