/*
 * Owns a C stdio stream and closes it when the object is destroyed or assigned over. The
 * operations that take an error argument report through the Errors.h helpers, so they throw when
 * given ThrowingError. Apart from Close, they need an open stream.
 */
#include "engine/filesystem/File.h"

#include <utility>

#include "engine/core/os/Syscalls.h"
#include "engine/filesystem/detail/Syscalls.h"

namespace FS {

File::File(File&& other) noexcept
    : m_stream(std::exchange(other.m_stream, nullptr))
{
}

File& File::operator=(File&& other) noexcept
{
    // Without this test a self-assignment would close the stream it is meant to keep.
    if (this != &other) {
        if (m_stream)
            (void)OS::FClose(m_stream);
        m_stream = std::exchange(other.m_stream, nullptr);
    }
    return *this;
}

File::~File()
{
    // A destructor cannot report a failed close, which may be the first sign that buffered data
    // was not written; call Close first to learn of it.
    if (m_stream)
        (void)OS::FClose(m_stream);
}

uint64_t File::Length(std::error_code& err) const
{
    auto status = Sys::FStat(OS::FileNo(m_stream));
    if (status.Failed()) {
        SetErrnoError(err, status.Error().value());
        return 0;
    }
    ClearError(err);
    return static_cast<uint64_t>(status.Value().st_size);
}

size_t File::Read(void* buffer, size_t length, std::error_code& err) const
{
    size_t done = 0;
    auto result = OS::FRead(buffer, length, m_stream, done);
    if (result.Failed())
        SetErrnoError(err, result.Error().value());
    else
        ClearError(err);
    // On failure this is the part read so far; a short count without an error means the end of the
    // file.
    return done;
}

void File::Write(const void* data, size_t length, std::error_code& err) const
{
    size_t done = 0;
    auto result = OS::FWrite(data, length, m_stream, done);
    if (result.Failed()) {
        SetErrnoError(err, result.Error().value());
        return;
    }
    ClearError(err);
}

void File::CopyTo(const File& dest, std::error_code& err) const
{
    constexpr size_t kChunkSize = 65536;
    std::string buffer(kChunkSize, '\0');
    while (true) {
        size_t got = Read(buffer.data(), kChunkSize, err);
        // A 150 000 byte file takes reads of 65 536, 65 536 and 18 928 bytes, then one of 0 that
        // ends the loop.
        if ((!IsThrowing(err) && err) || got == 0)
            return;
        dest.Write(buffer.data(), got, err);
        if (!IsThrowing(err) && err)
            return;
    }
}

std::string File::ReadAll(std::error_code& err) const
{
    std::error_code lengthErr;
    uint64_t length = Length(lengthErr);
    if (lengthErr) {
        SetErrnoError(err, lengthErr.value());
        return {};
    }
    std::string result(length, '\0');
    size_t got = Read(result.data(), result.size(), err);
    // Fewer bytes arrive if the stream was not at its start or the read failed.
    result.resize(got);
    return result;
}

void File::Close(std::error_code& err)
{
    if (!m_stream)
        return;
    // The member is emptied before the result is checked, because a stream is gone even when
    // fclose fails and must not be closed again.
    auto closed = OS::FClose(std::exchange(m_stream, nullptr));
    if (closed.Failed()) {
        SetErrnoError(err, closed.Error().value());
        return;
    }
    ClearError(err);
}

} // namespace FS
