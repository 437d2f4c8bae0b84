#pragma once

// The server fixture with the server's UDP socket open on 127.0.0.1 (port chosen by the
// system) and an independent Python client talking to it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/string/Format.h"
#include "engine/network/Loopback.h"
#include "engine/network/Message.h"
#include "engine/network/NetChannel.h"
#include "engine/network/NetByteOrder.h"
#include "engine/network/NetConfig.h"
#include "engine/network/NetPacket.h"
#include "engine/network/testing/Address127.h"
#include "engine/server/connectionless/Connectionless.h"
#include "engine/server/connectionless/FloodLimiter.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/ServerFrame.h"
#include "engine/server/records/SharedEntity.h"
#include "engine/server/testing/PythonPeer.h"
#include "engine/server/testing/ServerFixture.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace ServerTest {

inline constexpr int32_t kTestGameClientSize = 64;

using NetworkTest::Address127;

// The server's UDP socket on 127.0.0.1, on a port the system chooses; sv_running set.
inline void OpenServerSocket()
{
    Cvar::SetValue("net_enabled", "1");
    Cvar::SetValue("net_ip", "127.0.0.1");
    Cvar::SetValue("net_port", "0");
    Cvar::SetValue("net_socksEnabled", "0");
    Cvar::SetValue("sv_running", "1");
    NET_Config(true);
    Net::ClearLoopback();
    SV_ResetFloodLimiter();
}

inline void CloseServerSocket()
{
    NET_Config(false);
    Cvar::SetValue("sv_running", "0");
    Cvar::SetValue("net_port", "27960");
    Net::ClearLoopback();
}

[[nodiscard]] inline uint16_t ServerPort()
{
    sockaddr_in bound {};
    socklen_t length = sizeof(bound);
    EXPECT_EQ(getsockname(Net::IpSocketFd(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
    return Net::NetworkToHost16(bound.sin_port);
}

// The Python client of the server's socket; its first line names its port.
[[nodiscard]] inline std::unique_ptr<PythonPeer> StartServerClient()
{
    return std::make_unique<PythonPeer>(std::vector<std::string> {
        VEXMOR_SOURCE_DIR "/src/engine/server/testdata/server_client.py", "127.0.0.1", std::to_string(ServerPort())});
}

inline uint16_t PortOf(const std::string& line)
{
    EXPECT_TRUE(line.starts_with("port ")) << line;
    return static_cast<uint16_t>(std::stoi(line.substr(5)));
}

// Hands every datagram that has reached the server socket to the handler.
template <typename Handler>
void ForEachPacket(Handler&& handler)
{
    std::vector<uint8_t> buffer(kNetchanMessageCapacity);
    msg_t msg;
    netAddress_t from;
    for (;;) {
        MSG_Init(&msg, buffer.data(), kNetchanMessageCapacity);
        if (!NET_GetPacket(from, msg))
            return;
        handler(from, msg);
    }
}

// Every datagram that has reached the server socket, through the server's packet dispatch.
inline void DeliverPackets()
{
    ForEachPacket(SV_PacketEvent);
}

// Answers every out-of-band datagram that has reached the server socket.
inline void PumpConnectionless()
{
    ForEachPacket([](const netAddress_t& from, msg_t& msg) {
        if (msg.usedBytes >= 4 && std::equal(msg.data, msg.data + 4, kOutOfBandMarker))
            SV_ConnectionlessPacket(from, msg);
    });
}

// The text of the Python client's "reply HEX" answer to "recv"; any other answer as it is.
inline std::string ReplyText(const std::string& received)
{
    if (!received.starts_with("reply "))
        return received;
    std::string text;
    for (size_t i = 6; i + 1 < received.size(); i += 2)
        text += static_cast<char>(std::stoi(received.substr(i, 2), nullptr, 16));
    return text;
}

class ServerSocketFixture : public ServerFixture {
protected:
    void SetUp() override
    {
        ServerFixture::SetUp();
        OpenServerSocket();
        entities.assign(kSlots, sharedEntity {});
        levelState.gameEntities = reinterpret_cast<uint8_t*>(entities.data());
        levelState.gentitySize = sizeof(sharedEntity);
        gameClients.assign(static_cast<size_t>(kSlots * kTestGameClientSize), 0);
        levelState.gameClients = gameClients.data();
        levelState.gameClientSize = kTestGameClientSize;
    }
    void TearDown() override
    {
        peer.reset();
        CloseServerSocket();
        ServerFixture::TearDown();
    }

    // Starts the Python client; returns its port.
    uint16_t StartClient()
    {
        peer = StartServerClient();
        return PortOf(peer->ReadLine());
    }

    static void Pump() { PumpConnectionless(); }

    // The client's command, the server's turn, then the reply text the client took ("none"
    // when nothing came).
    std::string Ask(const std::string& command)
    {
        EXPECT_EQ(peer->Command(command), "sent") << command;
        Pump();
        return ReplyText(peer->Command("recv"));
    }

    std::string Query(std::string_view text)
    {
        std::string hex;
        for (char c : text)
            hex += Str::Format("%02x", static_cast<unsigned char>(c));
        return Ask("oob " + hex);
    }

    std::unique_ptr<PythonPeer> peer;
    std::vector<sharedEntity> entities;
    std::vector<uint8_t> gameClients;
};

} // namespace ServerTest
