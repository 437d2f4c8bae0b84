#pragma once

#include <cstdint>
#include <string>

#include <sys/socket.h>
#include <sys/types.h>

// One wrapper per system call used by the IPC code: each turns -1 and errno into a
// result carrying the error number, so nothing else reads errno.
namespace IPC::detail {

struct SysResult {
    long value = 0;
    int error = 0;
    [[nodiscard]] bool Failed() const { return error != 0; }
};

[[nodiscard]] SysResult SocketPair(int domain, int type, int fds[2]);
[[nodiscard]] SysResult SendMsg(int fd, const msghdr& message, int flags);
[[nodiscard]] SysResult RecvMsg(int fd, msghdr& message, int flags);
[[nodiscard]] SysResult ShmOpen(const char* name, int flags, mode_t mode);
[[nodiscard]] SysResult ShmUnlink(const char* name);
[[nodiscard]] SysResult Ftruncate(int fd, uint64_t size);
[[nodiscard]] SysResult Mmap(int fd, uint64_t size, void** base);
void Munmap(void* base, uint64_t size);
void Close(int fd);

// Module processes.
[[nodiscard]] SysResult SetCloseOnExec(int fd, bool value);
[[nodiscard]] SysResult SetReceiveTimeout(int fd, long seconds, long microseconds);
// waitpid, retried on EINTR; the result is the pid (0 with WNOHANG while it runs).
[[nodiscard]] SysResult WaitPid(pid_t pid, int* status, int flags);
[[nodiscard]] SysResult Kill(pid_t pid, int signal);

// The system error text of an error number, at most 255 characters.
[[nodiscard]] std::string ErrorText(int error);

} // namespace IPC::detail
