/*
 * Carries messages over a Unix socket as one or more datagrams, each with a header, descriptor
 * records, a more-fragments flag and a piece of payload. Sending cuts the writer's bytes and
 * handles into fragments side by side, until both run out. Receiving handles one datagram per
 * call: it takes ownership of the descriptors that came with it, checks the framing, then pairs
 * records with descriptors by order and appends to the reader. The caller repeats the receive with
 * the same reader while it returns true.
 */
#include "engine/vmhost/Socket.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/socket.h>
#include <sys/uio.h>

#include "engine/core/errors/Errors.h"
#include "engine/core/os/Syscalls.h"
#include "engine/vmhost/Reader.h"
#include "engine/vmhost/Writer.h"

namespace IPC {

namespace {

constexpr size_t kHeaderSize = 16;
constexpr uint8_t kEndOfRecords = 0xFF;
// Room for the descriptors of one full fragment: a 16-byte control header plus 8 * 4 bytes gives
// the 48 asserted below.
constexpr size_t kControlSize = CMSG_SPACE(sizeof(int) * kMaxFragmentHandles);
static_assert(kControlSize == 48);

// Writes the lowest byte first whatever the host's byte order: 0xd3c0de01 goes out as 01 de c0 d3.
void PutU32(uint8_t* out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutU64(uint8_t* out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Each byte is widened before the shift; otherwise it would be promoted to a signed int, and a
// high top byte would land in the sign bit.
uint32_t GetU32(const uint8_t* in)
{
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<uint32_t>(in[i]) << (8 * i);
    return value;
}

uint64_t GetU64(const uint8_t* in)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return value;
}

// Bytes one record takes on the wire: 1 for the tag and 4 for the flags, plus 4 for a mode or 8
// for a size. It must agree with what BuildDescriptorArea writes, since the area is allocated from
// these sums.
size_t RecordSize(HandleTag tag)
{
    switch (tag) {
    case HandleTag::HostFile:
        return 9;
    case HandleTag::SharedMemory:
        return 13;
    case HandleTag::Plain:
        return 5;
    }
    return 5;
}

// The descriptor area of one fragment: the records, the end mark, zero padding to 16.
void BuildDescriptorArea(const HandleRecord* handles, size_t count, std::vector<uint8_t>& area)
{
    // Starts at 1 to count the end mark.
    size_t length = 1;
    for (size_t i = 0; i < count; ++i)
        length += RecordSize(handles[i].tag);
    // Rounds up to a multiple of 16 and zeroes everything, which also supplies the flags and the
    // padding. One shared memory record needs 13 + 1 = 14 bytes and gets 16; eight need 105 and
    // get 112.
    area.assign((length + 15) / 16 * 16, 0);
    uint8_t* out = area.data();
    for (size_t i = 0; i < count; ++i) {
        const HandleRecord& handle = handles[i];
        *out++ = static_cast<uint8_t>(handle.tag);
        out += 4; // flags, sent as zero
        switch (handle.tag) {
        case HandleTag::HostFile:
            PutU32(out, handle.mode);
            out += 4;
            break;
        case HandleTag::SharedMemory:
            PutU64(out, handle.size);
            out += 8;
            break;
        case HandleTag::Plain:
            break;
        }
    }
    *out = kEndOfRecords;
}

// The descriptors a received datagram brought, in arrival order. Those no record took
// are closed when it goes out of scope, on every way out of the receive.
class ReceivedDescriptors {
public:
    ReceivedDescriptors() = default;
    ReceivedDescriptors(const ReceivedDescriptors&) = delete;
    ReceivedDescriptors& operator=(const ReceivedDescriptors&) = delete;

    void Add(int fd)
    {
        Sys::OwnedFd received(fd);
        // More than a fragment may carry: nobody can claim it, so it closes here.
        if (m_count < kMaxFragmentHandles)
            m_slots[m_count++] = std::move(received);
    }
    // The next slot's descriptor, now owned by the caller; -1 when no descriptor is left
    // (including every record past the eighth).
    int TakeNext()
    {
        // Keeps the index inside the array, because a datagram may hold more records than there
        // are slots.
        if (m_next >= kMaxFragmentHandles)
            return -1;
        return m_slots[m_next++].Release();
    }

private:
    Sys::OwnedFd m_slots[kMaxFragmentHandles];
    size_t m_count = 0;
    size_t m_next = 0;
};

// What a reader would hold after taking `bytes` more bytes and `records` more handles.
size_t Footprint(const Reader& reader, size_t bytes, size_t records)
{
    // Handles are charged at their size in memory, not on the wire, so the cap bounds what the
    // reader really holds.
    return reader.Size() + bytes + (reader.HandleCount() + records) * sizeof(HandleRecord);
}

// Allocated on a thread's first receive and reused afterwards. The next receive on the same thread
// overwrites it.
uint8_t* ThreadReceiveBuffer()
{
    thread_local std::unique_ptr<uint8_t[]> buffer;
    if (!buffer)
        buffer = std::make_unique<uint8_t[]>(kReceiveBufferSize);
    return buffer.get();
}

} // namespace

std::pair<Socket, Socket> Socket::CreatePair()
{
    // SOCK_SEQPACKET keeps datagram boundaries and order, so fragments need no length or sequence
    // number of their own.
    auto made = Sys::SocketPair(AF_UNIX, SOCK_SEQPACKET);
    if (made.Failed())
        Sys::Drop("IPC: Failed to create socket pair: %s", made.Error().message());
    return {Socket(std::move(made.Value().first)), Socket(std::move(made.Value().second))};
}

void Socket::SendMsg(const Writer& writer) const
{
    const std::vector<uint8_t>& data = writer.Data();
    const std::vector<HandleRecord>& handles = writer.Handles();
    size_t bytesSent = 0;
    size_t handlesSent = 0;
    std::vector<uint8_t> area;
    // Goes on while either kind is left, so handles may outlast the bytes or the reverse. An empty
    // message sends no datagram at all.
    while (bytesSent < data.size() || handlesSent < handles.size()) {
        size_t bytesLeft = data.size() - bytesSent;
        size_t handlesLeft = handles.size() - handlesSent;
        size_t chunk = std::min(bytesLeft, kMaxFragmentPayload);
        size_t count = std::min(handlesLeft, kMaxFragmentHandles);
        // Set when something remains after this fragment: 4096 bytes left give 0, 4097 give 1.
        uint8_t more = (bytesLeft > kMaxFragmentPayload || handlesLeft > kMaxFragmentHandles) ? 1 : 0;
        const HandleRecord* fragmentHandles = handles.data() + handlesSent;

        alignas(cmsghdr) uint8_t control[kControlSize] = {};
        for (size_t i = 0; i < count; ++i) {
            if (fragmentHandles[i].fd == -1)
                Sys::Drop("IPC: Tried to send an invalid handle");
        }
        if (count > 0)
            BuildDescriptorArea(fragmentHandles, count, area);
        else
            area.clear();

        uint8_t header[kHeaderSize] = {};
        PutU32(header, kDatagramMagic);
        PutU32(header + 4, static_cast<uint32_t>(area.size()));

        iovec parts[4];
        parts[0] = {header, kHeaderSize};
        parts[1] = {area.data(), area.size()};
        parts[2] = {&more, 1};
        // iovec has no const form; sendmsg only reads from the buffer.
        parts[3] = {const_cast<uint8_t*>(data.data()) + bytesSent, chunk};

        msghdr message = {};
        message.msg_iov = parts;
        message.msg_iovlen = 4;
        if (count > 0) {
            message.msg_control = control;
            // Set before CMSG_FIRSTHDR, which returns null if the length cannot hold a header.
            // CMSG_SPACE includes trailing padding, while cmsg_len below must not.
            message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
            cmsghdr* rights = CMSG_FIRSTHDR(&message);
            rights->cmsg_level = SOL_SOCKET;
            rights->cmsg_type = SCM_RIGHTS;
            rights->cmsg_len = CMSG_LEN(sizeof(int) * count);
            int* fds = reinterpret_cast<int*>(CMSG_DATA(rights));
            for (size_t i = 0; i < count; ++i)
                fds[i] = fragmentHandles[i].fd;
        }
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end
        // the process.
        auto sent = Sys::SendMsg(m_fd.Get(), message, MSG_NOSIGNAL);
        if (sent.Failed())
            Sys::Drop("IPC: Failed to send message: %s", sent.Error().message());
        bytesSent += chunk;
        handlesSent += count;
    }
}

bool Socket::RecvMsg(Reader& reader) const
{
    uint8_t* buffer = ThreadReceiveBuffer();
    uint8_t header[kHeaderSize];
    // The header gets its own part, so the descriptor area starts at offset 0 of the buffer.
    iovec parts[2] = {{header, kHeaderSize}, {buffer, kReceiveBufferSize}};
    alignas(cmsghdr) uint8_t control[kControlSize];
    msghdr message = {};
    message.msg_iov = parts;
    message.msg_iovlen = 2;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);

    // Close-on-exec from the moment they arrive: a module started later must not inherit
    // a descriptor another module passed us.
    auto received = Sys::RecvMsg(m_fd.Get(), message, MSG_CMSG_CLOEXEC);
    if (received.Failed()) {
        if (received.Error() == std::errc::resource_unavailable_try_again)
            Sys::Drop("IPC: Timed out while waiting for VM message");
        Sys::Drop("IPC: Failed to receive message: %s", received.Error().message());
    }

    // Ownership is taken ahead of the checks below, since the kernel has already installed these
    // descriptors in this process.
    ReceivedDescriptors descriptors;
    for (cmsghdr* part = CMSG_FIRSTHDR(&message); part; part = CMSG_NXTHDR(&message, part)) {
        if (part->cmsg_level != SOL_SOCKET || part->cmsg_type != SCM_RIGHTS)
            continue;
        // cmsg_len counts the control header too: for eight descriptors (48 - 16) / 4 = 8.
        size_t count = (part->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        const uint8_t* fds = CMSG_DATA(part);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, fds + i * sizeof(int), sizeof(int));
            descriptors.Add(fd);
        }
    }

    if (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC))
        Sys::Drop("IPC: Recieved truncated message");
    size_t length = received.Value();
    if (length == 0)
        Sys::Drop("IPC: Socket closed by remote end");
    if (length < kHeaderSize || GetU32(header) != kDatagramMagic)
        Sys::Drop("IPC: Message with invalid header");
    size_t afterHeader = length - kHeaderSize;
    uint32_t areaLength = GetU32(header + 4);
    // One byte after the area must remain for the flag. Testing for zero first keeps afterHeader -
    // 1 from wrapping round to a huge value.
    if (afterHeader == 0 || areaLength > afterHeader - 1)
        Sys::Drop("IPC: Message with invalid header");

    const uint8_t* area = buffer;
    const uint8_t* areaEnd = buffer + areaLength;
    // Stops at the end mark or at the end of the area, whichever comes first; padding after the
    // mark is not looked at.
    for (const uint8_t* in = area; in < areaEnd && *in != kEndOfRecords;) {
        uint8_t tag = *in++;
        if (tag != 2 && tag != 7 && tag != 13)
            Sys::Drop("IPC: Unrecognized descriptor tag in message: %02x", tag);
        if (areaEnd - in < 4)
            Sys::Drop("IPC: Descriptor flags missing from message");
        in += 4;
        HandleRecord record;
        record.tag = static_cast<HandleTag>(tag);
        if (record.tag == HandleTag::SharedMemory) {
            if (areaEnd - in < 8)
                Sys::Drop("IPC: Shared memory size missing from message");
            record.size = GetU64(in);
            in += 8;
        } else if (record.tag == HandleTag::HostFile) {
            if (areaEnd - in < 4)
                Sys::Drop("IPC: Host file mode missing from message");
            record.mode = GetU32(in);
            in += 4;
        }
        // Records and descriptors are matched by position alone. A record left without a
        // descriptor is still appended, with -1.
        record.fd = descriptors.TakeNext();
        // Records cost memory too, even those without a descriptor, so they count
        // toward the cap of the whole message.
        if (Footprint(reader, 0, 1) > kMaxMessageSize)
            Sys::Drop("IPC: Message larger than %zu bytes", kMaxMessageSize);
        reader.AppendHandle(record);
    }

    const uint8_t* flag = buffer + areaLength;
    // Cannot wrap, given the header check above. With a 16-byte area and 10 payload bytes, 27
    // bytes follow the header and 27 - 16 - 1 = 10.
    size_t chunk = afterHeader - areaLength - 1;
    if (Footprint(reader, chunk, 0) > kMaxMessageSize)
        Sys::Drop("IPC: Message larger than %zu bytes", kMaxMessageSize);
    reader.AppendData(flag + 1, chunk);
    return *flag != 0;
}

} // namespace IPC
