#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include "engine/filesystem/Errors.h"

namespace FS {

enum openMode {
    MODE_READ = 0,
    MODE_WRITE = 1, // create, truncate
    MODE_APPEND = 2, // create, append
    MODE_EDIT = 3, // read and write, create, keep contents, start at offset 0
};

// Who may read a file that an open for writing creates. A file that may hold secrets (keys,
// passwords, configs) is OwnerOnly: created so, and an existing file is made so. A Shared open
// leaves an existing file's permissions alone.
enum class FileAccess { Shared /* 0666 less the umask */, OwnerOnly /* 0600 */ };

// One open stdio stream on a close-on-exec descriptor; empty when no file is open.
class File {
public:
    File() = default;
    explicit File(FILE* stream)
        : m_stream(stream)
    {
    }
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // Closes an open stream; a failure of that close is lost, so writers call Close themselves.
    ~File();

    [[nodiscard]] explicit operator bool() const { return m_stream != nullptr; }

    // Size in bytes; 0 on failure.
    [[nodiscard]] uint64_t Length(std::error_code& err = ThrowingError) const;
    // Bytes read; fewer than asked at the end of the file is no error.
    size_t Read(void* buffer, size_t length, std::error_code& err = ThrowingError) const;
    // All bytes or an error.
    void Write(const void* data, size_t length, std::error_code& err = ThrowingError) const;
    // Everything from the current position to the end, into dest.
    void CopyTo(const File& dest, std::error_code& err = ThrowingError) const;
    [[nodiscard]] std::string ReadAll(std::error_code& err = ThrowingError) const;
    // The object holds no file afterwards, even when the close fails.
    void Close(std::error_code& err = ThrowingError);

    [[nodiscard]] FILE* GetHandle() const { return m_stream; }

private:
    FILE* m_stream = nullptr;
};

} // namespace FS
