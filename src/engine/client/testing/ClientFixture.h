#pragma once

// A client initialised once for the test program, in a scratch home path, with the frame's
// redraw and audio steps emptied, and with its socket open on 127.0.0.1 when a test asks.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "engine/client/Client.h"
#include "engine/client/records/ReliableCommands.h"
#include "engine/client/records/ClientFrame.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/ScratchDir.h"
#include "engine/filesystem/FileSystem.h"
#include "engine/filesystem/HomePath.h"
#include "engine/network/Loopback.h"
#include "engine/network/Message.h"
#include "engine/network/NetConfig.h"
#include "engine/network/NetByteOrder.h"
#include "engine/network/NetPacket.h"
#include "engine/network/testing/Address127.h"

namespace ClientTest {

// What the client initialisation logged.
inline std::string& InitLog()
{
    static std::string log;
    return log;
}

inline ScratchDir& Home()
{
    static ScratchDir home;
    return home;
}

inline void InitClientOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    FS::homePath = Home().Path();
    FS::pakSearchPaths = { VEXMOR_BINARY_DIR "/pkg" };
    FS::RefreshPaks();
    Cvar_Get("cl_running", "0", Cvar::ReadOnly);
    Cvar_Get("sv_running", "0", Cvar::ReadOnly);
    Cvar_Get("timescale", "1", 0);
    Cvar_Get("net_qport", "1234", 0);
    InitLog() = CapturedLog([] { CL_Init(); });
}

using NetworkTest::Address127;

// A connectionless packet holding the text.
class Packet {
public:
    explicit Packet(std::string_view text, bool outOfBand = true)
    {
        // As the event loop hands a datagram on: the bytes as received.
        MSG_Init(&msg, m_buffer, sizeof(m_buffer));
        size_t at = 0;
        if (outOfBand) {
            std::memcpy(m_buffer, kOutOfBandMarker, 4);
            at = 4;
        }
        std::memcpy(m_buffer + at, text.data(), text.size());
        msg.usedBytes = static_cast<int32_t>(at + text.size());
    }
    msg_t msg;

private:
    uint8_t m_buffer[kMaxMsgLen + 4];
};

class ClientFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        InitClientOnce();
        Client::GetFrameSteps() = {};
        Client::Static().state = Client::ConnState::Disconnected;
        Client::Static().serverText.clear();
        Client::Static().lastConnectCommand.clear();
        Client::Static().clientTime = 100000;
        Client::Connection() = {};
        Client::Game() = {};
        CL_ClearReliableCommands();
        Cvar::SetValue("com_errorMessage", "");
        Cvar::SetValue("cl_timeout", "200");
        Cvar::SetValue("cl_showTimeDelta", "0");
        Cvar::SetValue("cl_timeNudge", "0");
        Cvar::SetValue("timescale", "1");
    }
    void TearDown() override { Client::ResetFrameSteps(); }
};

// Opens the client's socket on 127.0.0.1, on a port the system chooses, without a relay.
inline void OpenSocket127()
{
    Cvar::SetValue("net_enabled", "1");
    Cvar::SetValue("net_ip", "127.0.0.1");
    Cvar::SetValue("net_port", "0");
    Cvar::SetValue("net_socksEnabled", "0");
    NET_Config(true);
}

// A UDP socket on 127.0.0.1 that plays the server.
class PeerSocket {
public:
    PeerSocket()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        timeval wait { 10, 0 };
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
        socklen_t length = sizeof(address);
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~PeerSocket() { close(m_fd); }
    PeerSocket(const PeerSocket&) = delete;
    PeerSocket& operator=(const PeerSocket&) = delete;

    // The next datagram, or "(none)" after the guard time.
    std::string Receive()
    {
        char buffer[65536];
        ssize_t length = recv(m_fd, buffer, sizeof(buffer), 0);
        return length < 0 ? "(none)" : std::string(buffer, static_cast<size_t>(length));
    }
    // Whether a datagram waits now.
    bool Pending()
    {
        char byte;
        return recv(m_fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) >= 0;
    }

    uint16_t port = 0;

private:
    int m_fd = -1;
};

} // namespace ClientTest
