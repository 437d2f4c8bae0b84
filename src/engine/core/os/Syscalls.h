#pragma once

// One wrapper per system call the engine makes: each turns -1 and errno into a Result that
// keeps the call's name, so no other code reads errno. Calls that create descriptors make
// them close-on-exec and hand them back owned. Calls that Linux may interrupt before they
// did anything (read, write, sendmsg, recvmsg, waitpid, poll) are retried on EINTR.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "engine/core/os/OwnedFd.h"
#include "engine/core/os/SysResult.h"

struct pollfd;

namespace Sys {

// Files. flags gets O_CLOEXEC added.
Result<OwnedFd> Open(const std::string& path, int flags, mode_t mode);
// Closes now and reports what close said (a late write error); fd is empty afterwards
// whatever happened, since Linux releases the descriptor even when close fails.
Result<void> Close(OwnedFd fd);
Result<size_t> Read(int fd, void* buffer, size_t count);
Result<size_t> Write(int fd, const void* data, size_t count);
// Positioned read: the descriptor's own offset stays where it is.
Result<size_t> PRead(int fd, void* buffer, size_t count, int64_t offset);
Result<struct stat> FStat(int fd);
Result<struct stat> Stat(const std::string& path);
// Does not follow a symbolic link at the end of path.
Result<struct stat> LStat(const std::string& path);
// stat of a name inside an open directory, following symbolic links.
Result<struct stat> StatAt(int dirFd, const char* name);
Result<void> FChmod(int fd, mode_t mode);
Result<void> Flock(int fd, int operation);
Result<void> MkDir(const std::string& path, mode_t mode);
Result<void> RmDir(const std::string& path);
Result<void> Unlink(const std::string& path);
Result<void> Rename(const std::string& from, const std::string& to);
Result<void> FSync(int fd);

// Descriptor flags.
// Clearing close-on-exec is how a descriptor is passed to a child on purpose.
Result<void> SetCloseOnExec(int fd, bool value);
Result<void> SetNonBlocking(int fd);

// Sockets. type gets SOCK_CLOEXEC added, accepted connections are close-on-exec, and
// received descriptors (SCM_RIGHTS) are close-on-exec from the moment they arrive.
Result<OwnedFd> Socket(int domain, int type, int protocol);
Result<std::pair<OwnedFd, OwnedFd>> SocketPair(int domain, int type);
Result<OwnedFd> Accept(int fd);
Result<void> Bind(int fd, const sockaddr* address, socklen_t length);
Result<void> Listen(int fd, int backlog);
Result<void> Connect(int fd, const sockaddr* address, socklen_t length);
Result<void> GetSocketName(int fd, sockaddr_storage& out);
Result<void> SetSocketOption(int fd, int level, int name, const void* value, socklen_t length);
Result<void> GetSocketOption(int fd, int level, int name, void* value, socklen_t& length);
Result<void> SetReceiveTimeout(int fd, long seconds, long microseconds);
Result<size_t> Send(int fd, const void* data, size_t count, int flags);
Result<size_t> Receive(int fd, void* buffer, size_t count, int flags);
Result<size_t> SendTo(int fd, const void* data, size_t count, int flags, const sockaddr* to, socklen_t toLength);
// from receives the sender's address.
Result<size_t> ReceiveFrom(int fd, void* buffer, size_t capacity, int flags, sockaddr_storage& from);
Result<size_t> SendMsg(int fd, const msghdr& message, int flags);
Result<size_t> RecvMsg(int fd, msghdr& message, int flags);
// The number of ready descriptors; 0 when the time-out passed. Not retried on EINTR: a
// caller with a deadline computes the time left itself.
Result<int> Poll(pollfd* fds, size_t count, int timeoutMilliseconds);

// Pipes and shared memory.
// A pipe, both ends close-on-exec: first the read end, then the write end.
Result<std::pair<OwnedFd, OwnedFd>> Pipe();
// shm_open makes the descriptor close-on-exec by itself.
Result<OwnedFd> ShmOpen(const char* name, int flags, mode_t mode);
Result<void> ShmUnlink(const char* name);
Result<void> FTruncate(int fd, uint64_t size);
// A read-write shared mapping of the whole object.
Result<void*> MapShared(int fd, uint64_t size);
void Unmap(void* base, uint64_t size);
// Private zero-filled memory, committed only as it is touched.
Result<void*> MapAnonymous(uint64_t size);

// Signals.
// The calling thread's alternate signal stack; a null base with SS_DISABLE removes it.
Result<void> SetSignalStack(void* base, size_t size, int flags);

// Processes.
// The child gets 0, the parent the child's pid.
Result<pid_t> Fork();
// Returns only on failure.
Result<void> Exec(const char* path, char* const arguments[]);
// The pid, or 0 with WNOHANG while the child runs.
Result<pid_t> WaitPid(pid_t pid, int* status, int flags);
Result<void> Kill(pid_t pid, int signal);

} // namespace Sys
