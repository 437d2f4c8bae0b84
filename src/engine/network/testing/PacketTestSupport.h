#pragma once

// Helpers shared by the packet and channel tests only.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/network/Loopback.h"
#include "engine/network/NetAddress.h"
#include "engine/network/NetByteOrder.h"

namespace NetworkTest {

inline netAddress_t LoopbackAddress()
{
    netAddress_t address;
    address.type = Net::AddressType::Loopback;
    return address;
}

// 127.0.0.1 or ::1 with a port in host order.
inline netAddress_t LocalAddress(Net::AddressType type, uint16_t port)
{
    netAddress_t address;
    address.type = type;
    address.ip = {127, 0, 0, 1};
    address.ip6[15] = 1;
    address.port = Net::HostToNetwork16(port);
    return address;
}

// 127.0.0.1 or ::1 as a socket address with a port in host order; returns its length.
inline socklen_t LocalSocketAddress(int family, uint16_t port, sockaddr_storage& address)
{
    address = {};
    if (family == AF_INET) {
        auto& in = reinterpret_cast<sockaddr_in&>(address);
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        in.sin_port = Net::HostToNetwork16(port);
        return sizeof(in);
    }
    auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
    in6.sin6_family = AF_INET6;
    in6.sin6_addr = in6addr_loopback;
    in6.sin6_port = Net::HostToNetwork16(port);
    return sizeof(in6);
}

// The port (host order) a socket is bound to.
inline uint16_t BoundPort(int fd)
{
    sockaddr_storage bound {};
    socklen_t length = sizeof(bound);
    EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length), 0);
    return Net::NetworkToHost16(bound.ss_family == AF_INET ? reinterpret_cast<sockaddr_in&>(bound).sin_port
                                                           : reinterpret_cast<sockaddr_in6&>(bound).sin6_port);
}

// Trace cvars off, log repeats never held back, both loopback queues empty.
class PacketTest : public testing::Test {
protected:
    void SetUp() override
    {
        Cvar::SetValue("logs.suppression.enabled", "off");
        Cvar::SetValue("showpackets", "0");
        Cvar::SetValue("showdrop", "0");
        Cvar::SetValue("sv_running", "0");
        Net::ClearLoopback();
    }
    void TearDown() override
    {
        Cvar::SetValue("showpackets", "0");
        Cvar::SetValue("showdrop", "0");
        Cvar::SetValue("sv_running", "0");
        Net::ClearLoopback();
    }
};

// A UDP socket of the test's own on 127.0.0.1 or ::1, port chosen by the system.
class TestSocket {
public:
    explicit TestSocket(int family)
        : m_family(family)
    {
        m_fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Only a safety net against a hang when a datagram never comes.
        timeval timeout {10, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        sockaddr_storage address {};
        socklen_t length = LocalSocketAddress(family, 0, address);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), length), 0);
        m_port = BoundPort(m_fd);
    }
    ~TestSocket() { close(m_fd); }
    TestSocket(const TestSocket&) = delete;
    TestSocket& operator=(const TestSocket&) = delete;

    [[nodiscard]] uint16_t Port() const { return m_port; }
    [[nodiscard]] int Fd() const { return m_fd; }
    [[nodiscard]] netAddress_t Address() const
    {
        return LocalAddress(m_family == AF_INET ? Net::AddressType::Ip : Net::AddressType::Ip6, m_port);
    }

    // Sends to 127.0.0.1 or ::1 on port (host order).
    void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) const
    {
        sockaddr_storage address {};
        socklen_t length = LocalSocketAddress(m_family, port, address);
        EXPECT_EQ(sendto(m_fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), length),
            static_cast<ssize_t>(bytes.size()));
    }

    // Blocks for the next datagram (the socket is blocking; loopback delivery is immediate
    // once the sender's call returned).
    [[nodiscard]] std::vector<uint8_t> Receive() const
    {
        std::vector<uint8_t> buffer(65536);
        ssize_t length = recv(m_fd, buffer.data(), buffer.size(), 0);
        buffer.resize(length < 0 ? 0 : static_cast<size_t>(length));
        return buffer;
    }

private:
    int m_family;
    int m_fd = -1;
    uint16_t m_port = 0;
};

inline std::vector<uint8_t> Bytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

} // namespace NetworkTest
