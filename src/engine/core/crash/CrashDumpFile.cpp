#include "engine/core/crash/CrashDumpFile.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace Sys {

namespace {

// A clash this many times over means something else is wrong with the directory.
constexpr int kMaxNameAttempts = 1000;

} // namespace

std::optional<CrashDumpFile> CrashDumpFile::Create(
    std::string_view directory, std::string_view stem, std::string_view extension, int& error)
{
    std::string base = std::string(directory) + std::string(stem);
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
        std::string path = base + (attempt ? "-" + std::to_string(attempt) : "") + std::string(extension);
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            error = 0;
            return CrashDumpFile(fd, std::move(path));
        }
        if (errno != EEXIST) {
            error = errno;
            return std::nullopt;
        }
    }
    error = EEXIST;
    return std::nullopt;
}

CrashDumpFile::CrashDumpFile(int fd, std::string path)
    : m_fd(fd)
    , m_path(std::move(path))
{
}

CrashDumpFile::CrashDumpFile(CrashDumpFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
{
}

CrashDumpFile& CrashDumpFile::operator=(CrashDumpFile&& other) noexcept
{
    if (this != &other) {
        (void)Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
    }
    return *this;
}

CrashDumpFile::~CrashDumpFile()
{
    (void)Close();
}

int CrashDumpFile::WriteAll(std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes = bytes.subspan(static_cast<size_t>(written));
    }
    return 0;
}

int CrashDumpFile::WriteAll(std::string_view text)
{
    return WriteAll(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

int CrashDumpFile::Close()
{
    if (m_fd < 0)
        return 0;
    // Linux releases the descriptor even when close fails, so it is never retried.
    int result = ::close(std::exchange(m_fd, -1));
    return result == 0 || errno == EINTR ? 0 : errno;
}

} // namespace Sys
