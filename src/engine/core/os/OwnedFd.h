#pragma once

#include <utility>

namespace Sys {

// The one owner of a file descriptor: closes it when destroyed. Move-only; a moved-from
// owner is empty (-1), so a descriptor is never closed twice. The wrappers that create
// descriptors (Syscalls.h) make them close-on-exec, so a child process inherits only what
// it is given on purpose.
class OwnedFd {
public:
    OwnedFd() = default;
    // Takes ownership of fd (-1 for none).
    explicit OwnedFd(int fd)
        : m_fd(fd)
    {
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    OwnedFd(OwnedFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    OwnedFd& operator=(OwnedFd&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~OwnedFd() { Reset(); }

    // The descriptor, still owned here; -1 when empty.
    [[nodiscard]] int Get() const { return m_fd; }
    [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }

    // Hands the descriptor over: the caller owns it now and this owner is empty.
    [[nodiscard]] int Release() { return std::exchange(m_fd, -1); }

    // Closes the descriptor now; the owner becomes empty. A failure of that close is lost:
    // Linux releases the descriptor anyway, so callers that must see a late write error
    // close through Close() instead.
    void Reset();

private:
    int m_fd = -1;
};

} // namespace Sys
