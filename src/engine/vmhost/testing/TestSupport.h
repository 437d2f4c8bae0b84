#pragma once

// Helpers shared by the IPC tests of the engine and of the test module.

#include <cstring>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "engine/core/errors/Errors.h"
#include "engine/core/testing/DropMessage.h"

namespace IPCTest {

// The number of open descriptors of this process.
inline int OpenFdCount()
{
    int count = 0;
    DIR* directory = opendir("/proc/self/fd");
    if (!directory)
        return -1;
    while (dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    closedir(directory);
    return count - 1; // the directory's own descriptor
}

inline bool IsOpenFd(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

// One datagram as it arrived, taken apart by hand.
struct RawDatagram {
    std::vector<uint8_t> bytes;
    std::vector<int> fds;
    ~RawDatagram()
    {
        for (int fd : fds)
            close(fd);
    }
    uint32_t U32(size_t offset) const
    {
        uint32_t value;
        std::memcpy(&value, bytes.data() + offset, 4);
        return value;
    }
    uint32_t AreaLength() const { return U32(4); }
    uint8_t Flag() const { return bytes[16 + AreaLength()]; }
    size_t Chunk() const { return bytes.size() - 17 - AreaLength(); }
};

// Receives one datagram without the engine's code; false when none is waiting.
inline bool RecvRaw(int fd, RawDatagram& out, int flags = MSG_DONTWAIT)
{
    out.bytes.assign(200000, 0);
    alignas(cmsghdr) uint8_t control[512];
    iovec part = {out.bytes.data(), out.bytes.size()};
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    ssize_t length = recvmsg(fd, &message, flags | MSG_CMSG_CLOEXEC);
    if (length < 0)
        return false;
    out.bytes.resize(length);
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            out.fds.push_back(fd);
        }
    }
    return true;
}

// Sends raw bytes as one datagram with the descriptors (at most 16) in one SCM_RIGHTS
// message; true when all went out.
inline bool SendBytes(int socket, const uint8_t* bytes, size_t length, const std::vector<int>& fds)
{
    size_t count = fds.size();
    iovec part = {const_cast<uint8_t*>(bytes), length};
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(int) * 16)] = {};
    msghdr message = {};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (count > 0 && count <= 16) {
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(sizeof(int) * count);
        for (size_t i = 0; i < count; ++i)
            std::memcpy(CMSG_DATA(rights) + i * sizeof(int), &fds[i], sizeof(int));
    }
    return sendmsg(socket, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
}

// Sends one datagram without the engine's code: header with D = area.size(), the area,
// the flag, the chunk, and the descriptors.
inline bool SendRaw(int socket, const std::vector<uint8_t>& area, uint8_t flag, const std::vector<uint8_t>& chunk,
    const std::vector<int>& fds = {})
{
    std::vector<uint8_t> bytes(16, 0);
    uint32_t magic = 0xd3c0de01;
    uint32_t length = static_cast<uint32_t>(area.size());
    std::memcpy(bytes.data(), &magic, 4);
    std::memcpy(bytes.data() + 4, &length, 4);
    bytes.insert(bytes.end(), area.begin(), area.end());
    bytes.push_back(flag);
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    return SendBytes(socket, bytes.data(), bytes.size(), fds);
}

} // namespace IPCTest
