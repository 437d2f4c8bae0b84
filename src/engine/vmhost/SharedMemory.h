#pragma once

#include <cstdint>
#include <utility>

#include "engine/core/os/OwnedFd.h"
#include "engine/vmhost/Handle.h"

namespace IPC {

// An anonymous POSIX shared memory object: created under a unique name that is unlinked
// at once, so it exists only as descriptors and mappings. Owns its descriptor and its
// mapping; destroying it closes both.
class SharedMemory {
public:
    SharedMemory() = default;
    SharedMemory(SharedMemory&& other) noexcept
        : m_fd(std::move(other.m_fd))
        , m_base(std::exchange(other.m_base, nullptr))
        , m_size(std::exchange(other.m_size, 0))
    {
    }
    SharedMemory& operator=(SharedMemory&& other) noexcept;
    SharedMemory(const SharedMemory&) = delete;
    SharedMemory& operator=(const SharedMemory&) = delete;
    ~SharedMemory() { Close(); }

    // The descriptor of a new object of exactly `size` bytes, owned by the caller, or -1;
    // a size of 0 gives -1 at once.
    [[nodiscard]] static int Create(uint64_t size);
    // Maps an object read-write and shared; drops "IPC: Failed to map shared memory object
    // of size %zu: %s" on failure, and for an object smaller than `size`.
    [[nodiscard]] static void* Map(int fd, uint64_t size);

    // A new object, owned and mapped; drops "IPC: Failed to create shared memory object of
    // size %zu: %s" when it cannot be created.
    [[nodiscard]] static SharedMemory CreateMapped(uint64_t size);
    // Takes ownership of a received object (a tag 7 record), not yet mapped.
    [[nodiscard]] static SharedMemory Adopt(const HandleRecord& record);

    // Maps this object (once); returns the base address.
    void* Map();
    // Unmaps and closes; does nothing on a closed object.
    void Close();

    // The tag 7 record to pass this object in a message; the object keeps its descriptor.
    [[nodiscard]] HandleRecord ToHandle() const { return {m_fd.Get(), HandleTag::SharedMemory, 0, m_size}; }

    [[nodiscard]] int Fd() const { return m_fd.Get(); }
    [[nodiscard]] void* Base() const { return m_base; }
    [[nodiscard]] uint64_t Size() const { return m_size; }

private:
    SharedMemory(Sys::OwnedFd fd, uint64_t size)
        : m_fd(std::move(fd))
        , m_size(size)
    {
    }

    Sys::OwnedFd m_fd;
    void* m_base = nullptr;
    uint64_t m_size = 0;
};

} // namespace IPC
