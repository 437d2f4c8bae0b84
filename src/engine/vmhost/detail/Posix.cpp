/*
 * Wraps the system calls for sockets, shared memory and child processes. The plain wrappers hand
 * the raw return to FromCall, which pairs it with errno before another call can overwrite it. Mmap
 * builds its result itself, while Munmap and Close report nothing.
 */
#include "engine/vmhost/detail/Posix.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace IPC::detail {

namespace {

SysResult FromCall(long value)
{
    if (value == -1)
        return {-1, errno};
    return {value, 0};
}

} // namespace

SysResult SocketPair(int domain, int type, int fds[2])
{
    return FromCall(::socketpair(domain, type, 0, fds));
}

SysResult SendMsg(int fd, const msghdr& message, int flags)
{
    long sent;
    do
        sent = ::sendmsg(fd, &message, flags);
    while (sent == -1 && errno == EINTR);
    return FromCall(sent);
}

SysResult RecvMsg(int fd, msghdr& message, int flags)
{
    // A return of 0 counts as success, so the caller has to check the value too. With a receive
    // timeout set, expiry gives EAGAIN and ends the loop, but a retry after a signal starts the
    // wait afresh: 2 seconds interrupted after 1 can last 3.
    long received;
    do
        received = ::recvmsg(fd, &message, flags);
    while (received == -1 && errno == EINTR);
    return FromCall(received);
}

SysResult ShmOpen(const char* name, int flags, mode_t mode)
{
    // shm_open always sets close-on-exec on the new descriptor.
    return FromCall(::shm_open(name, flags, mode));
}

SysResult ShmUnlink(const char* name)
{
    return FromCall(::shm_unlink(name));
}

SysResult Ftruncate(int fd, uint64_t size)
{
    return FromCall(::ftruncate(fd, static_cast<off_t>(size)));
}

SysResult Mmap(int fd, uint64_t size, void** base)
{
    void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // Failure is MAP_FAILED, not null, and the address goes out through base, so the result's
    // value is 0 on success.
    if (address == MAP_FAILED) {
        *base = nullptr;
        return {-1, errno};
    }
    *base = address;
    return {0, 0};
}

void Munmap(void* base, uint64_t size)
{
    ::munmap(base, size);
}

void Close(int fd)
{
    // Linux releases the descriptor even when close reports EINTR, so it is never retried.
    ::close(fd);
}

std::string ErrorText(int error)
{
    char buffer[256];
    // GNU strerror_r may return a static text instead of filling the buffer.
    const char* text = ::strerror_r(error, buffer, sizeof(buffer));
    return std::string(text).substr(0, 255);
}

SysResult SetCloseOnExec(int fd, bool value)
{
    // F_SETFD replaces the whole flag set, so the current flags are read first and only FD_CLOEXEC
    // changes.
    long flags = ::fcntl(fd, F_GETFD);
    if (flags == -1)
        return FromCall(flags);
    flags = value ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC);
    return FromCall(::fcntl(fd, F_SETFD, flags));
}

SysResult SetReceiveTimeout(int fd, long seconds, long microseconds)
{
    // Zero in both fields means no timeout: a receive then blocks until something arrives.
    timeval timeout = {};
    timeout.tv_sec = seconds;
    timeout.tv_usec = microseconds;
    return FromCall(::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)));
}

SysResult WaitPid(pid_t pid, int* status, int flags)
{
    long result;
    do
        result = ::waitpid(pid, status, flags);
    while (result == -1 && errno == EINTR);
    return FromCall(result);
}

SysResult Kill(pid_t pid, int signal)
{
    return FromCall(::kill(pid, signal));
}

} // namespace IPC::detail
