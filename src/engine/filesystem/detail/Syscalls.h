#pragma once

// One wrapper per C library call that only the file system makes (stdio streams,
// directory streams, realpath). System calls themselves go through core's Sys:: wrappers;
// both hand errors back as Sys::Result, so no other code of the file system reads errno.

#include <cstdint>
#include <cstdio>
#include <string>

#include <dirent.h>

#include "engine/core/os/OwnedFd.h"
#include "engine/core/os/SysResult.h"

namespace FS::OS {

// A stream on the descriptor. On success the stream owns the descriptor; on failure it
// is closed with fd.
Sys::Result<FILE*> FdOpen(Sys::OwnedFd fd, const char* mode);
Sys::Result<void> FClose(FILE* stream);
// done gets the bytes transferred, also when the call failed part way; a read fails only
// when the stream's error indicator is set.
Sys::Result<void> FRead(void* buffer, size_t count, FILE* stream, size_t& done);
Sys::Result<void> FWrite(const void* data, size_t count, FILE* stream, size_t& done);
[[nodiscard]] int FileNo(FILE* stream);
// fseeko with SEEK_SET, SEEK_CUR or SEEK_END; ftello; fflush.
Sys::Result<void> FSeek(FILE* stream, int64_t offset, int whence);
Sys::Result<int64_t> FTell(FILE* stream);
Sys::Result<void> FFlush(FILE* stream);

// A directory stream opened close-on-exec.
Sys::Result<DIR*> OpenDir(const std::string& path);
// The next entry, or null at the end of the directory.
Sys::Result<dirent*> ReadDir(DIR* stream);
void CloseDir(DIR* stream);
[[nodiscard]] int DirFd(DIR* stream);

Sys::Result<std::string> RealPath(const std::string& path);

[[nodiscard]] std::string ErrorText(int errorNumber);

} // namespace FS::OS
