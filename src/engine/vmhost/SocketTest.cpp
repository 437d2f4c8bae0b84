/*
 * Tests the datagram framing from both sides of a connected socket pair. Some tests send through
 * Socket and read the raw datagrams, to pin down the split points and the exact bytes; others
 * receive through a Channel, to check reassembly, descriptor passing and the size cap. The error
 * tests compare the text of each drop. The fixture makes a fresh pair for each test, so no
 * datagram is left over from an earlier one.
 */
#include "engine/vmhost/Socket.h"

#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/vmhost/Channel.h"
#include "engine/vmhost/Serialize.h"
#include "engine/vmhost/testing/TestSupport.h"

namespace {

using Sys::detail::DropMessage;
using IPCTest::RawDatagram;
using IPCTest::RecvRaw;

// Builds a writer holding a byte pattern, so misplaced bytes show up in a comparison, followed by
// the given handles. It writes no message id, which suits the tests that look at raw datagrams.
IPC::Writer MessageOf(size_t bytes, std::vector<IPC::HandleRecord> handles)
{
    IPC::Writer writer;
    std::vector<uint8_t> data(bytes);
    for (size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    writer.WriteData(data.data(), data.size());
    for (const IPC::HandleRecord& handle : handles)
        writer.WriteHandle(handle);
    return writer;
}

class SocketFraming : public testing::Test {
protected:
    void SetUp() override
    {
        std::tie(engine, module) = IPC::Socket::CreatePair();
        devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_NE(devNull, -1);
    }
    void TearDown() override { close(devNull); }
    // Every record names the same /dev/null descriptor; the kernel still gives the receiver a
    // separate one for each. Mode and size are both filled in, though the tag decides which of
    // them is sent.
    std::vector<IPC::HandleRecord> Handles(size_t count, IPC::HandleTag tag = IPC::HandleTag::SharedMemory)
    {
        return std::vector<IPC::HandleRecord>(count, {devNull, tag, 0644, 4096});
    }

    IPC::Socket engine;
    IPC::Socket module;
    int devNull = -1;
};

TEST_F(SocketFraming, SplitsIntoDatagramsAtTheLimits)
{
    // What one datagram should carry: payload bytes, descriptors and the more-fragments flag.
    struct Fragment {
        size_t chunk;
        size_t handles;
        uint8_t flag;
    };
    struct Case {
        const char* name;
        size_t bytes;
        size_t handles;
        std::vector<Fragment> fragments;
    };
    // Each limit is tried exactly and one past it. In the last case the 4097 bytes end with the
    // second datagram while one of the 17 handles is left, so a third goes out with no payload.
    const Case cases[] = {
        {"empty message sends nothing", 0, 0, {}},
        {"4096 bytes", 4096, 0, {{4096, 0, 0}}},
        {"4097 bytes", 4097, 0, {{4096, 0, 1}, {1, 0, 0}}},
        {"8193 bytes", 8193, 0, {{4096, 0, 1}, {4096, 0, 1}, {1, 0, 0}}},
        {"8 handles", 10, 8, {{10, 8, 0}}},
        {"9 handles and 10 bytes", 10, 9, {{10, 8, 1}, {0, 1, 0}}},
        {"17 handles outlast 4097 bytes", 4097, 17, {{4096, 8, 1}, {1, 8, 1}, {0, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPC::Writer writer = MessageOf(c.bytes, Handles(c.handles));
        engine.SendMsg(writer);
        std::vector<uint8_t> payload;
        for (const Fragment& expected : c.fragments) {
            RawDatagram datagram;
            ASSERT_TRUE(RecvRaw(module.Fd(), datagram));
            EXPECT_EQ(datagram.U32(0), 0xd3c0de01u);
            EXPECT_EQ(datagram.U32(8), 0u);
            EXPECT_EQ(datagram.U32(12), 0u);
            EXPECT_EQ(datagram.Flag(), expected.flag);
            EXPECT_EQ(datagram.Chunk(), expected.chunk);
            EXPECT_EQ(datagram.fds.size(), expected.handles);
            // The payload starts after the 16-byte header, the area and the flag byte. Joined
            // together, the chunks must equal the writer's data.
            size_t start = 17 + datagram.AreaLength();
            payload.insert(payload.end(), datagram.bytes.begin() + start, datagram.bytes.end());
        }
        RawDatagram extra;
        // For the empty message this is the only check that nothing was sent.
        EXPECT_FALSE(RecvRaw(module.Fd(), extra)) << "more datagrams than expected";
        EXPECT_EQ(payload, writer.Data());
    }
}

TEST_F(SocketFraming, DescriptorAreaHasTheDocumentedLayout)
{
    struct Case {
        const char* name;
        std::vector<IPC::HandleRecord> handles;
        std::vector<uint8_t> area;
    };
    // Each area is written out by hand: tag, four zero flag bytes, the value with its lowest byte
    // first, the end mark, then padding. Mode 0x1a4 therefore appears as a4 01. Two plain records
    // take 5 + 5 + 1 = 11 bytes, so one 16-byte block holds both.
    std::vector<Case> cases = {
        {"one shared memory object", {{devNull, IPC::HandleTag::SharedMemory, 0, 0x0102030405060708}},
            {7, 0, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 0xff, 0, 0}},
        {"one host file", {{devNull, IPC::HandleTag::HostFile, 0x1a4, 0}},
            {2, 0, 0, 0, 0, 0xa4, 0x01, 0, 0, 0xff, 0, 0, 0, 0, 0, 0}},
        {"two plain descriptors", {{devNull, IPC::HandleTag::Plain, 0, 0}, {devNull, IPC::HandleTag::Plain, 0, 0}},
            {13, 0, 0, 0, 0, 13, 0, 0, 0, 0, 0xff, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine.SendMsg(MessageOf(3, c.handles));
        RawDatagram datagram;
        ASSERT_TRUE(RecvRaw(module.Fd(), datagram));
        ASSERT_EQ(datagram.AreaLength(), c.area.size());
        EXPECT_EQ(std::vector<uint8_t>(datagram.bytes.begin() + 16, datagram.bytes.begin() + 16 + c.area.size()), c.area);
    }
    // Handles alone are enough to make a datagram. Eight records of 13 bytes and the end mark come
    // to 105, padded to 112.
    engine.SendMsg(MessageOf(0, Handles(8)));
    RawDatagram eight;
    ASSERT_TRUE(RecvRaw(module.Fd(), eight));
    EXPECT_EQ(eight.AreaLength(), 112u);
}

TEST_F(SocketFraming, MessageRoundTripsWithItsDescriptors)
{
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    // Eleven handles need two fragments, and the 9000-character string pushes the payload past
    // 8192 bytes into a third. The pipe's ends sit at 3 and 9, on either side of the handle split
    // at 8.
    std::vector<IPC::HandleRecord> handles = Handles(11, IPC::HandleTag::SharedMemory);
    handles[3] = {pipeFds[1], IPC::HandleTag::HostFile, 0600, 0};
    handles[9] = {pipeFds[0], IPC::HandleTag::Plain, 0, 0};
    IPC::Writer writer;
    writer.Write<uint32_t>(0x30001);
    writer.Write(std::string(9000, 'x'));
    for (const IPC::HandleRecord& handle : handles)
        writer.WriteHandle(handle);
    engine.SendMsg(writer);

    IPC::Channel channel(std::move(module));
    auto [id, reader] = channel.RecvMsg();
    EXPECT_EQ(id, 0x30001u);
    EXPECT_EQ(reader.Read<std::string>(), std::string(9000, 'x'));
    ASSERT_EQ(reader.HandlesLeft(), handles.size());
    std::vector<IPC::FileHandle> received;
    for (const IPC::HandleRecord& sent : handles) {
        IPC::HandleRecord record = reader.TakeHandle();
        EXPECT_EQ(record.tag, sent.tag);
        // The size travels only with shared memory and the mode only with a host file; otherwise
        // the received field keeps its zero.
        EXPECT_EQ(record.size, sent.tag == IPC::HandleTag::SharedMemory ? sent.size : 0);
        EXPECT_EQ(record.mode, sent.tag == IPC::HandleTag::HostFile ? sent.mode : 0);
        struct stat a, b;
        ASSERT_EQ(fstat(record.fd, &a), 0);
        ASSERT_EQ(fstat(sent.fd, &b), 0);
        // The descriptor numbers differ between the two sides, so the inode is what shows that
        // both refer to the same file.
        EXPECT_EQ(a.st_ino, b.st_ino);
        EXPECT_NE(fcntl(record.fd, F_GETFD) & FD_CLOEXEC, 0);
        received.emplace_back(record);
    }
    reader.CheckEndRead();
    // The sender keeps its own copies.
    EXPECT_TRUE(IPCTest::IsOpenFd(pipeFds[0]));
    // Uses only received descriptors: the byte gets through only if records 3 and 9 were paired
    // with the right ends of the pipe.
    ASSERT_EQ(write(received[3].Fd(), "q", 1), 1);
    char c = 0;
    ASSERT_EQ(read(received[9].Fd(), &c, 1), 1);
    EXPECT_EQ(c, 'q');
    close(pipeFds[0]);
    close(pipeFds[1]);
}

TEST_F(SocketFraming, InvalidHandleDropsBeforeSending)
{
    std::vector<IPC::HandleRecord> handles = Handles(3);
    // The bad handle comes last, yet the two valid ones before it must not go out either, as all
    // three share one fragment.
    handles[2].fd = -1;
    EXPECT_EQ(DropMessage([&] { engine.SendMsg(MessageOf(5, handles)); }), "IPC: Tried to send an invalid handle");
    RawDatagram datagram;
    EXPECT_FALSE(RecvRaw(module.Fd(), datagram));
}

TEST_F(SocketFraming, SocketEndsAreCloseOnExec)
{
    EXPECT_NE(fcntl(engine.Fd(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_NE(fcntl(module.Fd(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(SocketFraming, SocketErrorsDrop)
{
    IPC::Reader reader;
    // Makes an empty receive fail at once with the same error that an expired receive timeout
    // gives, so the test need not wait.
    fcntl(module.Fd(), F_SETFL, O_NONBLOCK);
    EXPECT_EQ(DropMessage([&] { module.RecvMsg(reader); }), "IPC: Timed out while waiting for VM message");
    IPC::Socket closed;
    EXPECT_EQ(DropMessage([&] { closed.RecvMsg(reader); }), "IPC: Failed to receive message: Bad file descriptor");
    // With the peer gone, sending fails with EPIPE and receiving returns zero bytes, which is
    // reported as a closed socket.
    module.Close();
    EXPECT_EQ(DropMessage([&] { engine.SendMsg(MessageOf(1, {})); }), "IPC: Failed to send message: Broken pipe");
    EXPECT_EQ(DropMessage([&] { engine.RecvMsg(reader); }), "IPC: Socket closed by remote end");
}

TEST_F(SocketFraming, ShortMessageDropsUnexpectedEnd)
{
    // Three bytes are fewer than the four of the message id that the channel reads first.
    engine.SendMsg(MessageOf(3, {}));
    IPC::Channel channel(std::move(module));
    EXPECT_EQ(DropMessage([&] { (void)channel.RecvMsg(); }), "IPC: Unexpected end of message");
}

// A peer that never clears the more-fragments flag meets the size cap, not the end of
// the engine's memory, whether it sends payload or descriptor records without descriptors.
TEST_F(SocketFraming, EndlessFragmentsDropAtTheSizeCap)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> area;
        size_t chunk;
    };
    // 25999 records of 5 bytes fill 129995 bytes; the mark and four zeros bring the area to
    // 130000, a multiple of 16. With header and flag the datagram still fits the receive buffer,
    // so it meets the cap and not the truncation check.
    std::vector<uint8_t> records(130000, 0); // 25999 plain records, the end mark, padding
    for (size_t i = 0; i < 129995; i += 5)
        records[i] = 13;
    records[129995] = 0xff;
    // With payload alone, 16384 chunks of 4096 bytes reach the cap exactly and the next one drops.
    // The second case sends no payload, so only the charge for records can stop it.
    const Case cases[] = {{"payload", {}, 4096}, {"records", records, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [engineEnd, moduleEnd] = IPC::Socket::CreatePair();
        // The peer needs its own thread: the socket's queue is limited, so a sender with nobody
        // receiving would block. It only borrows the descriptor number, and moduleEnd stays open
        // until after the join.
        std::thread peer([&c, fd = moduleEnd.Fd()] {
            std::vector<uint8_t> chunk(c.chunk, 0);
            while (IPCTest::SendRaw(fd, c.area, 1, chunk)) {
            }
        });
        IPC::Channel channel(std::move(engineEnd));
        std::string drop = DropMessage([&] { (void)channel.RecvMsg(); });
        // Must come before the join, or a peer blocked in a send would never return.
        channel.GetSocket().Close(); // ends the peer's sending
        peer.join();
        EXPECT_EQ(drop, "IPC: Message larger than 67108864 bytes");
    }
}

} // namespace
