#pragma once

// The zip library's I/O callbacks over a package descriptor that the loaded-package record
// keeps open. All reads are positioned (pread), so the descriptor's own offset never moves
// and any number of archive handles may take turns on one descriptor.

#include <cstdint>

#include <ioapi.h>

namespace FS::ZipFdIO {

inline constexpr int64_t kWindowSize = 1024;

// One per opened archive, handed to the zip library as its "file name" and freed by Close.
struct State {
    int fd; // borrowed; never closed here
    char window[kWindowSize];
    int64_t position = 0;
    int64_t windowStart = 0;
    int64_t windowLength = 0;
    int64_t fileSize = 0;
};

voidpf Open(voidpf opaque, const void* fileName, int mode);
uLong Read(voidpf opaque, voidpf stream, void* buffer, uLong size);
ZPOS64_T Tell(voidpf opaque, voidpf stream);
long Seek(voidpf opaque, voidpf stream, ZPOS64_T offset, int origin);
int Close(voidpf opaque, voidpf stream);
int Error(voidpf opaque, voidpf stream);

// The errno of the last read or seek callback on this thread when it failed in a system call;
// 0 when it did not, also when it came up short at the end of the file. The zip library
// reports both as -1, and only a system failure is an errno error.
[[nodiscard]] int LastIoError();

// The callback set for unzOpen2_64; there is no write callback.
[[nodiscard]] zlib_filefunc64_def Functions();

} // namespace FS::ZipFdIO
