#include "engine/filesystem/detail/Syscalls.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fcntl.h>

#include "engine/core/os/Syscalls.h"

namespace FS::OS {

Sys::Result<FILE*> FdOpen(Sys::OwnedFd fd, const char* mode)
{
    FILE* stream = ::fdopen(fd.Get(), mode);
    if (!stream)
        return Sys::Result<FILE*>::Failure("fdopen", errno);
    // The stream closes the descriptor from now on.
    (void)fd.Release();
    return stream;
}

Sys::Result<void> FClose(FILE* stream)
{
    // A flush of all streams made elsewhere (fflush(NULL)) may already have met this stream's
    // write error and thrown its errno away; the stream's error flag remembers it, so the
    // close still fails instead of reporting a lost write as success.
    bool failedBefore = std::ferror(stream) != 0;
    if (std::fclose(stream) != 0)
        return Sys::Result<void>::Failure("fclose", errno);
    if (failedBefore)
        return Sys::Result<void>::Failure("fclose", EIO);
    return {};
}

Sys::Result<void> FSeek(FILE* stream, int64_t offset, int whence)
{
    if (::fseeko(stream, static_cast<off_t>(offset), whence) != 0)
        return Sys::Result<void>::Failure("fseeko", errno);
    return {};
}

Sys::Result<int64_t> FTell(FILE* stream)
{
    off_t position = ::ftello(stream);
    if (position < 0)
        return Sys::Result<int64_t>::Failure("ftello", errno);
    return static_cast<int64_t>(position);
}

Sys::Result<void> FFlush(FILE* stream)
{
    if (std::fflush(stream) != 0)
        return Sys::Result<void>::Failure("fflush", errno);
    return {};
}

Sys::Result<void> FRead(void* buffer, size_t count, FILE* stream, size_t& done)
{
    errno = 0;
    done = std::fread(buffer, 1, count, stream);
    if (done < count && std::ferror(stream))
        return Sys::Result<void>::Failure("fread", errno != 0 ? errno : EIO);
    return {};
}

Sys::Result<void> FWrite(const void* data, size_t count, FILE* stream, size_t& done)
{
    errno = 0;
    done = std::fwrite(data, 1, count, stream);
    if (done < count)
        return Sys::Result<void>::Failure("fwrite", errno != 0 ? errno : EIO);
    return {};
}

int FileNo(FILE* stream)
{
    return ::fileno(stream);
}

Sys::Result<DIR*> OpenDir(const std::string& path)
{
    // opendir has no close-on-exec flag of its own; fdopendir on an O_CLOEXEC descriptor does.
    auto fd = Sys::Open(path, O_RDONLY | O_DIRECTORY, 0);
    if (fd.Failed())
        return Sys::Result<DIR*>::Failure(fd.Call(), fd.Error().value());
    DIR* stream = ::fdopendir(fd.Value().Get());
    if (!stream)
        return Sys::Result<DIR*>::Failure("fdopendir", errno);
    // The stream closes the descriptor from now on.
    (void)fd.Value().Release();
    return stream;
}

Sys::Result<dirent*> ReadDir(DIR* stream)
{
    errno = 0;
    dirent* entry = ::readdir(stream);
    if (!entry && errno != 0)
        return Sys::Result<dirent*>::Failure("readdir", errno);
    return entry;
}

void CloseDir(DIR* stream)
{
    // Only a bad stream makes closedir fail; the descriptor is released either way.
    ::closedir(stream);
}

int DirFd(DIR* stream)
{
    return ::dirfd(stream);
}

Sys::Result<std::string> RealPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return Sys::Result<std::string>::Failure("realpath", errno);
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::string ErrorText(int errorNumber)
{
    return std::strerror(errorNumber);
}

} // namespace FS::OS
