/*
 * Wraps Linux system calls so that a failure comes back as a Result holding the call's name and
 * errno. The small helpers at the top do the conversion by kind of return value: plain status, new
 * descriptor or byte count. errno is valid only until the next library call, so the wrappers hand
 * it to a helper straight after the call. Some calls pass through RetryOnInterrupt first; the
 * others report EINTR to their caller like any other error. No state is kept between calls.
 */
#include "engine/core/os/Syscalls.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

namespace Sys {

namespace {

// The outcome of a call that returns -1 and sets errno on failure.
Result<void> Checked(const char* call, long returned)
{
    // The parameter is a long so that int results widen to it without loss. Only -1 counts as
    // failure.
    if (returned == -1)
        return Result<void>::Failure(call, errno);
    return {};
}

// Must run directly after the failing call, since anything in between could overwrite errno.
template <typename T>
Result<T> Failed(const char* call)
{
    return Result<T>::Failure(call, errno);
}

// Ownership starts here: a valid number goes straight into an OwnedFd, so no wrapper hands out a
// raw descriptor it created. Descriptor 0 is valid, hence the test for below zero.
Result<OwnedFd> Owned(const char* call, int fd)
{
    if (fd < 0)
        return Failed<OwnedFd>(call);
    return OwnedFd(fd);
}

// The sign is checked before the cast, because -1 as a size_t would look like a huge count. Zero
// is a success, for example a read at end of file, and a count smaller than asked is passed on
// unchanged.
Result<size_t> Count(const char* call, ssize_t count)
{
    if (count < 0)
        return Failed<size_t>(call);
    return static_cast<size_t>(count);
}

// Runs call until it is not interrupted before doing anything.
template <typename Call>
auto RetryOnInterrupt(Call call)
{
    // Takes the call's own return type, ssize_t or pid_t, without running it. The result is tested
    // before errno because a successful call leaves an old errno value in place.
    decltype(call()) returned;
    do
        returned = call();
    while (returned == -1 && errno == EINTR);
    return returned;
}

} // namespace

void OwnedFd::Reset()
{
    // m_fd becomes -1 before Close runs, so a second Reset finds nothing to close. The result is
    // dropped: a caller that needs to know about a late write error has to call Close itself.
    if (m_fd >= 0)
        (void)Close(OwnedFd(std::exchange(m_fd, -1)));
}

Result<OwnedFd> Open(const std::string& path, int flags, mode_t mode)
{
    // Setting O_CLOEXEC in the open call leaves no gap in which another thread could fork and exec
    // with the descriptor still inheritable.
    return Owned("open", ::open(path.c_str(), flags | O_CLOEXEC, mode));
}

Result<void> Close(OwnedFd fd)
{
    // Linux releases the descriptor even when close reports EINTR, so it is never retried,
    // and EINTR is no loss of data.
    int descriptor = fd.Release();
    // The order matters: an empty fd counts as success without calling close, and errno is looked
    // at only once close has failed.
    if (descriptor < 0 || ::close(descriptor) == 0 || errno == EINTR)
        return {};
    return Failed<void>("close");
}

Result<size_t> Read(int fd, void* buffer, size_t count)
{
    return Count("read", RetryOnInterrupt([&] { return ::read(fd, buffer, count); }));
}

Result<size_t> Write(int fd, const void* data, size_t count)
{
    // A short write is a success with a smaller count, so the caller has to send the rest.
    return Count("write", RetryOnInterrupt([&] { return ::write(fd, data, count); }));
}

Result<size_t> PRead(int fd, void* buffer, size_t count, int64_t offset)
{
    // Made once, without the retry that Read has: EINTR reaches the caller as a failure.
    return Count("pread", ::pread(fd, buffer, count, static_cast<off_t>(offset)));
}

Result<struct stat> FStat(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return Failed<struct stat>("fstat");
    return info;
}

Result<struct stat> Stat(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return Failed<struct stat>("stat");
    return info;
}

Result<struct stat> LStat(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return Failed<struct stat>("lstat");
    return info;
}

Result<struct stat> StatAt(int dirFd, const char* name)
{
    struct stat info {};
    if (::fstatat(dirFd, name, &info, 0) != 0)
        return Failed<struct stat>("fstatat");
    return info;
}

Result<void> FChmod(int fd, mode_t mode)
{
    return Checked("fchmod", ::fchmod(fd, mode));
}

Result<void> Flock(int fd, int operation)
{
    // A blocking wait for the lock can end with EINTR, which is returned and not retried. With
    // LOCK_NB, a lock held elsewhere is a failure with EWOULDBLOCK.
    return Checked("flock", ::flock(fd, operation));
}

Result<void> MkDir(const std::string& path, mode_t mode)
{
    return Checked("mkdir", ::mkdir(path.c_str(), mode));
}

Result<void> RmDir(const std::string& path)
{
    return Checked("rmdir", ::rmdir(path.c_str()));
}

Result<void> Unlink(const std::string& path)
{
    return Checked("unlink", ::unlink(path.c_str()));
}

Result<void> Rename(const std::string& from, const std::string& to)
{
    return Checked("rename", ::rename(from.c_str(), to.c_str()));
}

Result<void> FSync(int fd)
{
    return Checked("fsync", ::fsync(fd));
}

Result<void> SetCloseOnExec(int fd, bool value)
{
    int flags = ::fcntl(fd, F_GETFD);
    if (flags == -1)
        return Failed<void>("fcntl");
    // F_SETFD replaces the whole flag set, so the current flags are read first and only this one
    // bit is changed.
    flags = value ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC);
    return Checked("fcntl", ::fcntl(fd, F_SETFD, flags));
}

Result<void> SetNonBlocking(int fd)
{
    int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1)
        return Failed<void>("fcntl");
    // Same read-then-write as above, here for the status flags: O_APPEND, for instance, survives.
    return Checked("fcntl", ::fcntl(fd, F_SETFL, flags | O_NONBLOCK));
}

Result<OwnedFd> Socket(int domain, int type, int protocol)
{
    return Owned("socket", ::socket(domain, type | SOCK_CLOEXEC, protocol));
}

Result<std::pair<OwnedFd, OwnedFd>> SocketPair(int domain, int type)
{
    int ends[2];
    // The array is filled only on success, so it must not be read before this test.
    if (::socketpair(domain, type | SOCK_CLOEXEC, 0, ends) != 0)
        return Failed<std::pair<OwnedFd, OwnedFd>>("socketpair");
    return std::pair(OwnedFd(ends[0]), OwnedFd(ends[1]));
}

Result<OwnedFd> Accept(int fd)
{
    return Owned("accept4", ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC));
}

Result<void> Bind(int fd, const sockaddr* address, socklen_t length)
{
    return Checked("bind", ::bind(fd, address, length));
}

Result<void> Listen(int fd, int backlog)
{
    return Checked("listen", ::listen(fd, backlog));
}

Result<void> Connect(int fd, const sockaddr* address, socklen_t length)
{
    // On a non-blocking socket a connection still in progress arrives here as a failure with
    // EINPROGRESS, which the caller has to tell apart from a real error.
    return Checked("connect", ::connect(fd, address, length));
}

Result<void> GetSocketName(int fd, sockaddr_storage& out)
{
    // Tells the kernel how much room out has. The length it writes back is dropped, so callers go
    // by the address family in out.
    socklen_t length = sizeof(out);
    return Checked("getsockname", ::getsockname(fd, reinterpret_cast<sockaddr*>(&out), &length));
}

Result<void> SetSocketOption(int fd, int level, int name, const void* value, socklen_t length)
{
    return Checked("setsockopt", ::setsockopt(fd, level, name, value, length));
}

Result<void> GetSocketOption(int fd, int level, int name, void* value, socklen_t& length)
{
    // length goes both ways: the size of value on entry, the size of the option on return.
    return Checked("getsockopt", ::getsockopt(fd, level, name, value, &length));
}

Result<void> SetReceiveTimeout(int fd, long seconds, long microseconds)
{
    // One and a half seconds is seconds 1 and microseconds 500000; zero for both means no
    // time-out. When the time passes, Receive fails with EAGAIN, which is not EINTR and so is not
    // retried.
    timeval timeout = {};
    timeout.tv_sec = seconds;
    timeout.tv_usec = microseconds;
    return SetSocketOption(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
}

Result<size_t> Send(int fd, const void* data, size_t count, int flags)
{
    return Count("send", RetryOnInterrupt([&] { return ::send(fd, data, count, flags); }));
}

Result<size_t> Receive(int fd, void* buffer, size_t count, int flags)
{
    return Count("recv", RetryOnInterrupt([&] { return ::recv(fd, buffer, count, flags); }));
}

Result<size_t> SendTo(int fd, const void* data, size_t count, int flags, const sockaddr* to, socklen_t toLength)
{
    return Count("sendto", ::sendto(fd, data, count, flags, to, toLength));
}

Result<size_t> ReceiveFrom(int fd, void* buffer, size_t capacity, int flags, sockaddr_storage& from)
{
    socklen_t fromLength = sizeof(from);
    return Count("recvfrom", ::recvfrom(fd, buffer, capacity, flags, reinterpret_cast<sockaddr*>(&from), &fromLength));
}

Result<size_t> SendMsg(int fd, const msghdr& message, int flags)
{
    return Count("sendmsg", RetryOnInterrupt([&] { return ::sendmsg(fd, &message, flags); }));
}

Result<size_t> RecvMsg(int fd, msghdr& message, int flags)
{
    return Count("recvmsg", RetryOnInterrupt([&] { return ::recvmsg(fd, &message, flags | MSG_CMSG_CLOEXEC); }));
}

Result<int> Poll(pollfd* fds, size_t count, int timeoutMilliseconds)
{
    // A negative time-out waits without limit.
    int ready = ::poll(fds, static_cast<nfds_t>(count), timeoutMilliseconds);
    if (ready < 0)
        return Failed<int>("poll");
    return ready;
}

Result<std::pair<OwnedFd, OwnedFd>> Pipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return Failed<std::pair<OwnedFd, OwnedFd>>("pipe2");
    return std::pair(OwnedFd(ends[0]), OwnedFd(ends[1]));
}

Result<OwnedFd> ShmOpen(const char* name, int flags, mode_t mode)
{
    return Owned("shm_open", ::shm_open(name, flags, mode));
}

Result<void> ShmUnlink(const char* name)
{
    return Checked("shm_unlink", ::shm_unlink(name));
}

Result<void> FTruncate(int fd, uint64_t size)
{
    // off_t is signed, so with a 64-bit off_t a size of 2^63 or more turns negative and ftruncate
    // refuses it.
    return Checked("ftruncate", ::ftruncate(fd, static_cast<off_t>(size)));
}

Result<void*> MapShared(int fd, uint64_t size)
{
    // mmap signals failure with MAP_FAILED, which is not null, so a null check would miss it. A
    // size of 0 fails too.
    void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED)
        return Failed<void*>("mmap");
    return address;
}

void Unmap(void* base, uint64_t size)
{
    // Fails only for an address range that was never mapped: a bug, not a condition.
    ::munmap(base, size);
}

Result<void*> MapAnonymous(uint64_t size)
{
    void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED)
        return Failed<void*>("mmap");
    return address;
}

Result<void> SetSignalStack(void* base, size_t size, int flags)
{
    stack_t stack = {};
    stack.ss_sp = base;
    stack.ss_size = size;
    stack.ss_flags = flags;
    // The previous stack is not asked for, so a caller that wants to restore it must remember it.
    return Checked("sigaltstack", ::sigaltstack(&stack, nullptr));
}

Result<pid_t> Fork()
{
    pid_t child = ::fork();
    if (child < 0)
        return Failed<pid_t>("fork");
    return child;
}

Result<void> Exec(const char* path, char* const arguments[])
{
    ::execv(path, arguments);
    // A successful execv replaces the process image, so getting here is already proof of failure
    // and the return value needs no test.
    return Failed<void>("execv");
}

Result<pid_t> WaitPid(pid_t pid, int* status, int flags)
{
    // A signal handled while waiting would otherwise look like a failed wait. The 0 of WNOHANG is
    // not -1, so it ends the loop and is returned as a success.
    pid_t done = RetryOnInterrupt([&] { return ::waitpid(pid, status, flags); });
    if (done < 0)
        return Failed<pid_t>("waitpid");
    return done;
}

Result<void> Kill(pid_t pid, int signal)
{
    // Signal 0 sends nothing and only checks that the process exists and may be signalled.
    return Checked("kill", ::kill(pid, signal));
}

} // namespace Sys
