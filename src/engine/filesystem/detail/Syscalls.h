#pragma once

// One wrapper per C library call that the file system makes. Each hands the call's errno
// back as a value, so no other code of the file system reads errno.

#include <cstdint>
#include <cstdio>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace FS::OS {

template <typename T>
struct Result {
    T value{};
    int error = 0; // errno of the failed call, 0 on success
    [[nodiscard]] explicit operator bool() const { return error == 0; }
};

// Every descriptor is opened close-on-exec: flags gets O_CLOEXEC added.
[[nodiscard]] Result<int> Open(const std::string& path, int flags, mode_t mode);
[[nodiscard]] int Close(int fd);
[[nodiscard]] Result<struct stat> FStat(int fd);
[[nodiscard]] Result<struct stat> Stat(const std::string& path);
// stat of a name inside an open directory, following symbolic links.
[[nodiscard]] Result<struct stat> StatAt(int dirFd, const char* name);
[[nodiscard]] int MkDir(const std::string& path, mode_t mode);
[[nodiscard]] int Unlink(const std::string& path);
[[nodiscard]] int Rename(const std::string& from, const std::string& to);

[[nodiscard]] Result<FILE*> FdOpen(int fd, const char* mode);
[[nodiscard]] int FClose(FILE* stream);
// Bytes transferred; error is set only when the stream's error indicator is.
[[nodiscard]] Result<size_t> FRead(void* buffer, size_t count, FILE* stream);
[[nodiscard]] Result<size_t> FWrite(const void* data, size_t count, FILE* stream);
[[nodiscard]] int FileNo(FILE* stream);
// fseeko with SEEK_SET, SEEK_CUR or SEEK_END; ftello; fflush. Each returns errno or 0.
[[nodiscard]] int FSeek(FILE* stream, int64_t offset, int whence);
[[nodiscard]] Result<int64_t> FTell(FILE* stream);
[[nodiscard]] int FFlush(FILE* stream);

// Positioned read: the descriptor's own offset stays where it is.
[[nodiscard]] Result<size_t> PRead(int fd, void* buffer, size_t count, int64_t offset);

// The errno that a C library call which reports failure only as a code (the zip library's
// -1) left behind; fallback when that call left none, so a failure never reads as success.
[[nodiscard]] int LastError(int fallback);

// A directory stream opened close-on-exec.
[[nodiscard]] Result<DIR*> OpenDir(const std::string& path);
// The next entry, or null at the end of the directory (error set when reading failed).
[[nodiscard]] Result<dirent*> ReadDir(DIR* stream);
void CloseDir(DIR* stream);
[[nodiscard]] int DirFd(DIR* stream);

[[nodiscard]] Result<std::string> RealPath(const std::string& path);

[[nodiscard]] std::string ErrorText(int errorNumber);

} // namespace FS::OS
