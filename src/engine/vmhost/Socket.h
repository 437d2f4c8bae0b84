#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/core/os/OwnedFd.h"

namespace IPC {

class Reader;
class Writer;

// Wire limits of one datagram (one fragment of a message).
inline constexpr size_t kMaxFragmentPayload = 4096;
inline constexpr size_t kMaxFragmentHandles = 8;
inline constexpr uint32_t kDatagramMagic = 0xd3c0de01;
// Room for one datagram after its 16-byte header.
inline constexpr size_t kReceiveBufferSize = 131320;
// A reassembled message larger than this drops, so a peer that never clears the
// more-fragments flag cannot grow the reader without bound.
inline constexpr size_t kMaxMessageSize = 64 * 1024 * 1024;

// One end of a module connection (a SOCK_SEQPACKET Unix socket). Owns its descriptor.
//
// One datagram, all integers little-endian:
//
//   0     4  magic 0xd3c0de01
//   4     4  D, length of the descriptor area
//   8     8  reserved, zero
//   16    D  descriptor records: tag (1), flags (4), then mode (4, tag 2) or size (8, tag 7);
//            0xFF ends them; zero padding up to a multiple of 16
//   16+D  1  more-fragments flag
//   17+D  C  payload chunk, 0 to 4096 bytes
//
// The descriptors travel in one SCM_RIGHTS control message, in the order of the records.
class Socket {
public:
    Socket() = default;
    // Takes ownership of a socket descriptor.
    explicit Socket(int fd)
        : m_fd(fd)
    {
    }
    explicit Socket(Sys::OwnedFd fd)
        : m_fd(std::move(fd))
    {
    }

    // A connected pair, both ends close-on-exec; drops "IPC: Failed to create socket
    // pair: %s". The first end is the engine's, the second the module's.
    [[nodiscard]] static std::pair<Socket, Socket> CreatePair();

    // Sends the whole message in as many datagrams as it needs. The writer's descriptors
    // stay open and owned by whoever owned them. Drops on failure.
    void SendMsg(const Writer& writer) const;
    // Receives one datagram into the reader (bytes and handles appended); true when more
    // fragments of the same message follow. Drops on failure, closing every descriptor
    // the datagram brought that the reader did not take.
    bool RecvMsg(Reader& reader) const;

    [[nodiscard]] int Fd() const { return m_fd.Get(); }
    [[nodiscard]] bool IsOpen() const { return m_fd.IsOpen(); }
    // Gives the descriptor up to the caller, who must close it.
    [[nodiscard]] int ReleaseFd() { return m_fd.Release(); }
    void Close() { m_fd.Reset(); }

private:
    Sys::OwnedFd m_fd;
};

} // namespace IPC
