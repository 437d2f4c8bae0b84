#include "engine/vmhost/SharedMemory.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "engine/core/errors/Errors.h"
#include "engine/vmhost/detail/Posix.h"
#include "engine/vmhost/detail/ShmName.h"

namespace IPC {

namespace {

std::atomic<uint32_t> shmCounter {0};

} // namespace

namespace detail {

std::string ShmName(uint32_t pid, uint32_t number)
{
    return Str::Format("%s-%u.%u", "/google-nacl-shm-", pid, number);
}

uint32_t LastShmNumber()
{
    return shmCounter.load();
}

} // namespace detail

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept
{
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
        m_base = std::exchange(other.m_base, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

int SharedMemory::Create(uint64_t size)
{
    if (size == 0) {
        errno = EINVAL;
        return -1;
    }
    uint32_t pid = static_cast<uint32_t>(::getpid());
    detail::SysResult opened;
    std::string name;
    do {
        name = detail::ShmName(pid, ++shmCounter);
        opened = detail::ShmOpen(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0200);
    } while (opened.error == EEXIST);
    if (opened.Failed()) {
        errno = opened.error;
        return -1;
    }
    int fd = static_cast<int>(opened.value);
    // Unlinked before anything else can fail, so no name outlives this call.
    (void)detail::ShmUnlink(name.c_str());
    detail::SysResult sized = detail::Ftruncate(fd, size);
    if (sized.Failed()) {
        detail::Close(fd);
        errno = sized.error;
        return -1;
    }
    return fd;
}

void* SharedMemory::Map(int fd, uint64_t size)
{
    void* base;
    detail::SysResult mapped = detail::Mmap(fd, size, &base);
    if (mapped.Failed())
        Sys::Drop("IPC: Failed to map shared memory object of size %zu: %s", size, detail::ErrorText(mapped.error));
    return base;
}

SharedMemory SharedMemory::CreateMapped(uint64_t size)
{
    int fd = Create(size);
    if (fd == -1) {
        int error = errno;
        Sys::Drop("IPC: Failed to create shared memory object of size %zu: %s", size, detail::ErrorText(error));
    }
    SharedMemory memory(fd, size);
    memory.Map();
    return memory;
}

SharedMemory SharedMemory::Adopt(const HandleRecord& record)
{
    return SharedMemory(record.fd, record.size);
}

void* SharedMemory::Map()
{
    if (!m_base)
        m_base = Map(m_fd, m_size);
    return m_base;
}

void SharedMemory::Close()
{
    if (m_fd == -1)
        return;
    if (m_base)
        detail::Munmap(m_base, m_size);
    detail::Close(m_fd);
    m_fd = -1;
    m_base = nullptr;
}

} // namespace IPC
