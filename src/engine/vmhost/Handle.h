#pragma once

#include <cstdint>
#include <utility>

#include "engine/core/os/OwnedFd.h"

namespace IPC {

// What a passed descriptor is, as named by its record on the wire.
enum class HandleTag : uint32_t {
    HostFile = 2,     // carries a host file mode
    SharedMemory = 7, // carries the object's size in bytes
    Plain = 13,       // a descriptor without attached data
};

// One passed descriptor with its description. The record itself owns nothing: who owns
// `fd` is said by whoever holds the record (a writer borrows, a reader owns).
struct HandleRecord {
    int32_t fd = -1;
    HandleTag tag = HandleTag::Plain;
    uint32_t mode = 0; // HostFile only
    uint64_t size = 0; // SharedMemory only
};

// A received descriptor of any tag, owned: destroying it closes the descriptor.
class FileHandle {
public:
    FileHandle() = default;
    // Takes ownership of record.fd.
    explicit FileHandle(HandleRecord record)
        : m_fd(record.fd)
        , m_description(DescriptionOf(record))
    {
    }
    FileHandle(FileHandle&& other) noexcept
        : m_fd(std::move(other.m_fd))
        , m_description(std::exchange(other.m_description, HandleRecord {}))
    {
    }
    FileHandle& operator=(FileHandle&& other) noexcept
    {
        if (this != &other) {
            m_fd = std::move(other.m_fd);
            m_description = std::exchange(other.m_description, HandleRecord {});
        }
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    [[nodiscard]] int Fd() const { return m_fd.Get(); }
    // The record to pass the descriptor on; this handle still owns it.
    [[nodiscard]] HandleRecord Record() const
    {
        HandleRecord record = m_description;
        record.fd = m_fd.Get();
        return record;
    }
    // Gives the descriptor up to the caller, who must close it.
    [[nodiscard]] int ReleaseFd() { return m_fd.Release(); }
    // The record with its descriptor, now owned by the caller; this handle is empty.
    [[nodiscard]] HandleRecord TakeRecord()
    {
        HandleRecord record = Record();
        (void)m_fd.Release();
        return record;
    }
    void Close() { m_fd.Reset(); }

private:
    static HandleRecord DescriptionOf(HandleRecord record)
    {
        record.fd = -1;
        return record;
    }

    Sys::OwnedFd m_fd;
    HandleRecord m_description; // fd unused: m_fd holds it
};

} // namespace IPC
