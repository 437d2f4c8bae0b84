#include "engine/filesystem/detail/Syscalls.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace FS::OS {

Result<int> Open(const std::string& path, int flags, mode_t mode)
{
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0)
        return {-1, errno};
    return {fd, 0};
}

int Close(int fd)
{
    return ::close(fd) == 0 ? 0 : errno;
}

Result<struct stat> FStat(int fd)
{
    Result<struct stat> result;
    if (::fstat(fd, &result.value) != 0)
        result.error = errno;
    return result;
}

Result<struct stat> Stat(const std::string& path)
{
    Result<struct stat> result;
    if (::stat(path.c_str(), &result.value) != 0)
        result.error = errno;
    return result;
}

Result<struct stat> StatAt(int dirFd, const char* name)
{
    Result<struct stat> result;
    if (::fstatat(dirFd, name, &result.value, 0) != 0)
        result.error = errno;
    return result;
}

int MkDir(const std::string& path, mode_t mode)
{
    return ::mkdir(path.c_str(), mode) == 0 ? 0 : errno;
}

int Unlink(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

int Rename(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

Result<FILE*> FdOpen(int fd, const char* mode)
{
    FILE* stream = ::fdopen(fd, mode);
    if (!stream)
        return {nullptr, errno};
    return {stream, 0};
}

int FClose(FILE* stream)
{
    // A flush of all streams made elsewhere (fflush(NULL)) may already have met this stream's
    // write error and thrown its errno away; the stream's error flag remembers it, so the
    // close still fails instead of reporting a lost write as success.
    bool failedBefore = std::ferror(stream) != 0;
    if (std::fclose(stream) != 0)
        return errno;
    return failedBefore ? EIO : 0;
}

int FSeek(FILE* stream, int64_t offset, int whence)
{
    return ::fseeko(stream, static_cast<off_t>(offset), whence) == 0 ? 0 : errno;
}

Result<int64_t> FTell(FILE* stream)
{
    off_t position = ::ftello(stream);
    if (position < 0)
        return {-1, errno};
    return {static_cast<int64_t>(position), 0};
}

int FFlush(FILE* stream)
{
    return std::fflush(stream) == 0 ? 0 : errno;
}

Result<size_t> FRead(void* buffer, size_t count, FILE* stream)
{
    errno = 0;
    size_t done = std::fread(buffer, 1, count, stream);
    if (done < count && std::ferror(stream))
        return {done, errno != 0 ? errno : EIO};
    return {done, 0};
}

Result<size_t> FWrite(const void* data, size_t count, FILE* stream)
{
    errno = 0;
    size_t done = std::fwrite(data, 1, count, stream);
    if (done < count)
        return {done, errno != 0 ? errno : EIO};
    return {done, 0};
}

int FileNo(FILE* stream)
{
    return ::fileno(stream);
}

Result<size_t> PRead(int fd, void* buffer, size_t count, int64_t offset)
{
    ssize_t done = ::pread(fd, buffer, count, static_cast<off_t>(offset));
    if (done < 0)
        return {0, errno};
    return {static_cast<size_t>(done), 0};
}

int LastError(int fallback)
{
    return errno != 0 ? errno : fallback;
}

Result<DIR*> OpenDir(const std::string& path)
{
    // opendir has no close-on-exec flag of its own; fdopendir on an O_CLOEXEC descriptor does.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {nullptr, errno};
    DIR* stream = ::fdopendir(fd);
    if (!stream) {
        int error = errno;
        ::close(fd);
        return {nullptr, error};
    }
    return {stream, 0};
}

Result<dirent*> ReadDir(DIR* stream)
{
    errno = 0;
    dirent* entry = ::readdir(stream);
    if (!entry && errno != 0)
        return {nullptr, errno};
    return {entry, 0};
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

Result<std::string> RealPath(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return {{}, errno};
    std::string result(resolved);
    std::free(resolved);
    return {std::move(result), 0};
}

std::string ErrorText(int errorNumber)
{
    return std::strerror(errorNumber);
}

} // namespace FS::OS
