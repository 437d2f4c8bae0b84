/*
 * Turns a directory, a stem and an extension into a newly created file and reports failures as
 * errno values, leaving the logging to the caller. Create passes the open descriptor to the object
 * it returns; WriteAll and then Close work on that descriptor.
 */
#include "engine/core/crash/CrashDumpFile.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>

#include "engine/core/os/Syscalls.h"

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
        // O_EXCL makes the check and the creation one step, so two processes trying the same name
        // cannot both get it.
        auto opened = Open(path, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (opened) {
            error = 0;
            return CrashDumpFile(std::move(opened).Value(), std::move(path));
        }
        if (opened.Error() != std::errc::file_exists) {
            error = opened.Error().value();
            return std::nullopt;
        }
    }
    // All 1000 names were taken: the plain one and "-1" to "-999".
    error = EEXIST;
    return std::nullopt;
}

CrashDumpFile::CrashDumpFile(OwnedFd fd, std::string path)
    : m_fd(std::move(fd))
    , m_path(std::move(path))
{
}

int CrashDumpFile::WriteAll(std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        auto written = Write(m_fd.Get(), bytes.data(), bytes.size());
        if (written.Failed())
            return written.Error().value();
        bytes = bytes.subspan(written.Value());
    }
    return 0;
}

int CrashDumpFile::WriteAll(std::string_view text)
{
    return WriteAll(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

int CrashDumpFile::Close()
{
    // The descriptor is given away, so no write may follow; m_path stays, and NaclCrashDump logs
    // it afterwards.
    return Sys::Close(std::move(m_fd)).Error().value();
}

} // namespace Sys
