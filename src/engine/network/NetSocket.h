#pragma once

#include <utility>

namespace Net {

// Owns one socket descriptor and closes it when destroyed. An empty owner holds -1.
class SocketFd {
public:
    SocketFd() = default;
    explicit SocketFd(int fd)
        : m_fd(fd)
    {
    }
    SocketFd(const SocketFd&) = delete;
    SocketFd& operator=(const SocketFd&) = delete;
    SocketFd(SocketFd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    SocketFd& operator=(SocketFd&& other) noexcept
    {
        if (this != &other) {
            Reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~SocketFd() { Reset(); }

    // The descriptor, still owned here; -1 when empty.
    [[nodiscard]] int Get() const { return m_fd; }
    [[nodiscard]] bool IsOpen() const { return m_fd >= 0; }

    // Closes the socket now; the owner becomes empty.
    void Reset();

private:
    int m_fd = -1;
};

} // namespace Net
