/*
 * Measures what a message over the IPC classes costs, next to the same traffic over bare socket
 * calls. Each benchmark makes a socket pair, hands one end to a peer thread and times exchanges
 * from the other, waiting for an answer before the next round so that one message is under way at
 * a time. The large-message pair answers with a bare acknowledgement byte, the small pair echoes
 * its 16 bytes. Teardown has a fixed order: the peer is told to stop, by an exit message or a
 * shutdown, then joined, and only then are the raw descriptors closed.
 */
#include <array>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "engine/vmhost/SyncCall.h"
#include "engine/vmhost/VMBase.h"
#include "engine/vmhost/testing/AnsweringPeer.h"
#include "engine/vmhost/testing/TestSupport.h"

namespace {

using Block16 = std::array<uint8_t, 16>;
using Echo16Msg = IPC::SyncMessage<IPC::Message<IPC::MessageId(0, 9), Block16>, IPC::Reply<Block16>>;
using ExitMsg = IPC::Message<IPC::kExitId>;

// An engine-to-module call carrying 16 bytes each way, answered by a module thread.
void BM_CallRoundTrip(benchmark::State& state)
{
    auto [engine, module] = IPC::Socket::CreatePair();
    IPCTest::SilentHost host("sgame");
    host.SetChannel(IPC::Channel(std::move(engine)));
    std::thread peer = IPCTest::StartAnsweringPeer<Echo16Msg>(std::move(module),
        [](const Block16& in, Block16& out) { out = in; });
    Block16 in = {1, 2, 3};
    Block16 out = {};
    for (auto _ : state) {
        host.SendMsg<Echo16Msg>(in, out);
        benchmark::DoNotOptimize(out);
    }
    // Goes out before the join, which blocks until the peer thread has ended.
    host.SendMsg<ExitMsg>();
    peer.join();
}
// Wall-clock time is reported because half the work runs in the peer thread, which the CPU time of
// the benchmark thread would leave out.
BENCHMARK(BM_CallRoundTrip)->UseRealTime();

// The floor: 16 bytes each way with plain send and recv on the same kind of socket pair.
void BM_RawPingPong(benchmark::State& state)
{
    int fds[2];
    socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds);
    // The peer echoes until recv returns something other than 16, which is 0 once the socket is
    // shut down.
    std::thread peer([fd = fds[1]] {
        uint8_t buffer[16];
        while (recv(fd, buffer, sizeof(buffer), 0) == 16)
            send(fd, buffer, sizeof(buffer), MSG_NOSIGNAL);
    });
    uint8_t buffer[16] = {1, 2, 3};
    for (auto _ : state) {
        send(fds[0], buffer, sizeof(buffer), MSG_NOSIGNAL);
        recv(fds[0], buffer, sizeof(buffer), 0);
        benchmark::DoNotOptimize(buffer);
    }
    // Wakes the peer out of its blocking recv. The closes wait for the join, so the peer can't be
    // using a descriptor number that has been closed.
    shutdown(fds[0], SHUT_RDWR);
    peer.join();
    close(fds[0]);
    close(fds[1]);
}
BENCHMARK(BM_RawPingPong)->UseRealTime();

constexpr size_t kLargeSize = 1024 * 1024;
constexpr size_t kLargeHandles = 20;

void Ack(int fd)
{
    uint8_t byte = 0;
    send(fd, &byte, 1, MSG_NOSIGNAL);
}

// True only when a byte arrived; end of stream (0) and an error (-1) both give false.
bool WaitAck(int fd)
{
    uint8_t byte;
    return recv(fd, &byte, 1, 0) == 1;
}

// A 1 MiB message with 20 handles, sent and reassembled (descriptors closed by the
// reader).
enum class Writers { BuiltOnce, BuiltEach };

// The choice is made at compile time, so the timed loop holds no branch for it.
template <Writers kWriters>
void BM_LargeMessage(benchmark::State& state)
{
    auto [engine, module] = IPC::Socket::CreatePair();
    // Kept for the acknowledgement, a bare byte that bypasses the message framing in both
    // directions.
    int engineFd = engine.Fd();
    std::thread peer([socket = std::move(module)]() mutable {
        IPC::Channel channel(std::move(socket));
        // An exception leaving a thread's function would end the whole program, so a drop on the
        // channel just ends the peer.
        try {
            for (;;) {
                auto [id, reader] = channel.RecvMsg();
                if (id == IPC::kExitId)
                    return;
                benchmark::DoNotOptimize(reader.Size());
                // Sent while the reader is still alive, so its clean-up can overlap the engine's
                // next message.
                Ack(channel.GetSocket().Fd());
            }
        } catch (const Sys::DropErr&) {
        }
    });
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> payload(kLargeSize, 0x5a);
    auto build = [&] {
        IPC::Writer writer;
        writer.Write<uint32_t>(IPC::MessageId(0, 10));
        writer.WriteData(payload.data(), payload.size());
        // All 20 handles name the same descriptor. The writer only borrows it, so devNull stays
        // open until the peer has been joined.
        for (size_t i = 0; i < kLargeHandles; ++i)
            writer.WriteHandle({devNull, IPC::HandleTag::Plain, 0, 0});
        return writer;
    };
    // Built once, like the raw floor's datagrams, the framing and reassembly are measured
    // alone; built each time, the caller's serialisation of 1 MiB is added.
    IPC::Writer once = build();
    for (auto _ : state) {
        if constexpr (kWriters == Writers::BuiltEach)
            engine.SendMsg(build());
        else
            engine.SendMsg(once);
        WaitAck(engineFd);
    }
    // Counts the payload alone, without the id, the framing or the handles.
    state.SetBytesProcessed(state.iterations() * kLargeSize);
    IPC::Writer exit;
    exit.Write(IPC::kExitId);
    engine.SendMsg(exit);
    peer.join();
    close(devNull);
}
BENCHMARK(BM_LargeMessage<Writers::BuiltOnce>)->UseRealTime();
BENCHMARK(BM_LargeMessage<Writers::BuiltEach>)->UseRealTime();

// The floor: the same datagrams, prebuilt, through plain sendmsg and recvmsg.
void BM_RawLargeChunks(benchmark::State& state)
{
    int fds[2];
    socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds);
    int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);

    struct Datagram {
        std::vector<uint8_t> bytes;
        std::vector<int> fds;
    };
    std::vector<Datagram> datagrams;
    // 4 bytes for the message id plus the payload, 1048580 in all. Cut into 4096-byte chunks this
    // makes 257 datagrams, the last carrying 4 bytes.
    size_t total = 4 + kLargeSize;
    // Handles go out with the first chunks, at most 8 each: 8, 8 and 4, then none.
    for (size_t sent = 0, handles = 0; sent < total || handles < kLargeHandles;) {
        size_t chunk = std::min<size_t>(total - sent, 4096);
        size_t count = std::min<size_t>(kLargeHandles - handles, 8);
        bool more = total - sent > 4096 || kLargeHandles - handles > 8;
        // 5 bytes per handle and one end byte, rounded up to a multiple of 16: 8 handles take 48,
        // 4 take 32, and no handles take no area at all.
        size_t area = count ? (5 * count + 1 + 15) / 16 * 16 : 0;
        // 16 header bytes, the handle area, one flag byte and the chunk: 4161 bytes for the first
        // datagram, 21 for the last.
        std::vector<uint8_t> bytes(16 + area + 1 + chunk, 0x5a);
        uint32_t magic = IPC::kDatagramMagic;
        uint32_t areaLength = static_cast<uint32_t>(area);
        std::memcpy(bytes.data(), &magic, 4);
        std::memcpy(bytes.data() + 4, &areaLength, 4);
        // Clears the rest of the header and the handle area, which the vector's fill had set to
        // 0x5a.
        std::memset(bytes.data() + 8, 0, 8 + area);
        for (size_t i = 0; i < count; ++i)
            bytes[16 + 5 * i] = 13;
        if (count)
            bytes[16 + 5 * count] = 0xff;
        // Nonzero while bytes or handles are still to come; the peer acknowledges only the
        // datagram where it is 0.
        bytes[16 + area] = more;
        datagrams.push_back({std::move(bytes), std::vector<int>(count, devNull)});
        sent += chunk;
        handles += count;
    }

    std::thread peer([fd = fds[1]] {
        std::vector<uint8_t> buffer(16 + 131320);
        // Holds one control message with 8 descriptors on 64-bit Linux: 16 bytes of header and 32
        // of data. Aligned because the header is read in place.
        alignas(cmsghdr) uint8_t control[48];
        for (;;) {
            iovec part = {buffer.data(), buffer.size()};
            // Set up afresh each round, since recvmsg overwrites the control length with what it
            // received.
            msghdr message = {};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            ssize_t length = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
            if (length <= 0)
                return;
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                // Each received descriptor is a new one in this process; left open, they would
                // pile up by 20 per iteration until the limit is hit.
                for (size_t i = 0; i < count; ++i) {
                    int received;
                    std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
                    close(received);
                }
            }
            uint32_t area;
            std::memcpy(&area, buffer.data() + 4, 4);
            if (buffer[16 + area] == 0)
                Ack(fd);
        }
    });

    // All 257 datagrams are sent for a single acknowledgement, as one large message is.
    for (auto _ : state) {
        for (const Datagram& datagram : datagrams) {
            IPCTest::SendBytes(fds[0], datagram.bytes.data(), datagram.bytes.size(), datagram.fds);
        }
        WaitAck(fds[0]);
    }
    state.SetBytesProcessed(state.iterations() * kLargeSize);
    shutdown(fds[0], SHUT_RDWR);
    peer.join();
    close(fds[0]);
    close(fds[1]);
    close(devNull);
}
BENCHMARK(BM_RawLargeChunks)->UseRealTime();

} // namespace
