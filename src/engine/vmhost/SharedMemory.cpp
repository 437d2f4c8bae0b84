#include "engine/vmhost/SharedMemory.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "engine/core/errors/Errors.h"
#include "engine/core/os/Syscalls.h"
#include "engine/vmhost/detail/ShmName.h"

namespace IPC {

namespace {

std::atomic<uint32_t> shmCounter {0};

Sys::Result<Sys::OwnedFd> CreateObject(uint64_t size)
{
    // An object of no bytes could never be mapped (mmap refuses a length of 0), so none is made.
    if (size == 0)
        return Sys::Result<Sys::OwnedFd>::Failure("mmap", EINVAL);
    uint32_t pid = static_cast<uint32_t>(::getpid());
    std::string name;
    Sys::Result<Sys::OwnedFd> opened = Sys::OwnedFd();
    do {
        name = detail::ShmName(pid, ++shmCounter);
        opened = Sys::ShmOpen(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0200);
    } while (opened.Error() == std::errc::file_exists);
    if (opened.Failed())
        return opened;
    // Unlinked before anything else can fail, so no name outlives this call; the object
    // lives on through the descriptor whatever unlink says.
    (void)Sys::ShmUnlink(name.c_str());
    if (auto sized = Sys::FTruncate(opened.Value().Get(), size); sized.Failed())
        return Sys::Result<Sys::OwnedFd>::Failure(sized.Call(), sized.Error().value());
    return opened;
}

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
        m_fd = std::move(other.m_fd);
        m_base = std::exchange(other.m_base, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

int SharedMemory::Create(uint64_t size)
{
    auto created = CreateObject(size);
    return created ? created.Value().Release() : -1;
}

void* SharedMemory::Map(int fd, uint64_t size)
{
    // A handle may claim more than the object holds; touching the mapping past the object's
    // end would kill the engine with SIGBUS, so the object's own size is the bound.
    auto status = Sys::FStat(fd);
    if (status.Failed())
        Sys::Drop("IPC: Failed to map shared memory object of size %zu: %s", size, status.Error().message());
    if (static_cast<uint64_t>(std::max<off_t>(status.Value().st_size, 0)) < size)
        Sys::Drop("IPC: Failed to map shared memory object of size %zu: %s", size,
            std::string("the object is smaller than that"));
    auto mapped = Sys::MapShared(fd, size);
    if (mapped.Failed())
        Sys::Drop("IPC: Failed to map shared memory object of size %zu: %s", size, mapped.Error().message());
    return mapped.Value();
}

SharedMemory SharedMemory::CreateMapped(uint64_t size)
{
    auto created = CreateObject(size);
    if (created.Failed())
        Sys::Drop("IPC: Failed to create shared memory object of size %zu: %s", size, created.Error().message());
    SharedMemory memory(std::move(created).Value(), size);
    memory.Map();
    return memory;
}

SharedMemory SharedMemory::Adopt(const HandleRecord& record)
{
    return SharedMemory(Sys::OwnedFd(record.fd), record.size);
}

void* SharedMemory::Map()
{
    if (!m_base)
        m_base = Map(m_fd.Get(), m_size);
    return m_base;
}

void SharedMemory::Close()
{
    if (!m_fd.IsOpen())
        return;
    if (m_base)
        Sys::Unmap(m_base, m_size);
    m_fd.Reset();
    m_base = nullptr;
}

} // namespace IPC
