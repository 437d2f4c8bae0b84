#pragma once

// The client with an empty server browser, a fake millisecond clock, debug logging, and
// builders of the datagrams that masters and servers send.

#include <string>
#include <string_view>

#include "engine/client/session/ConnectionlessPackets.h"
#include "engine/client/browser/RconClient.h"
#include "engine/client/browser/ServerBrowser.h"
#include "engine/client/testing/ClientFixture.h"
#include "engine/core/cmd/CmdBuffer.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/testing/ManualClock.h"

namespace ClientTest {

inline std::atomic<int>& FakeMilliseconds()
{
    return Sys::detail::manualMilliseconds;
}

class BrowserFixture : public ClientFixture {
protected:
    void SetUp() override
    {
        ClientFixture::SetUp();
        Client::ResetServerBrowser();
        CL_ClearRconState();
        FakeMilliseconds() = 50000;
        Client::SetBrowserClock(&Sys::detail::ManualMilliseconds);
        Cvar::SetValue("logs.level.default", "debug");
        Cvar::SetValue("logs.level.client.serverinfo", "debug");
        Cvar::SetValue("net_enabled", "3");
        for (const char* name : {"sv_master1", "sv_master2", "sv_master3", "sv_master4", "sv_master5"})
            Cvar::SetValue(name, "");
    }
    void TearDown() override
    {
        Client::SetBrowserClock(nullptr);
        Cvar::SetValue("logs.level.default", "notice");
        Cvar::SetValue("logs.level.client.serverinfo", "warning");
        ClientFixture::TearDown();
    }

    // What handling the datagram (the bytes after the marker) logged.
    static std::string Feed(const netAddress_t& from, std::string_view afterMarker)
    {
        Packet packet(afterMarker);
        return CapturedLog([&] { CL_ProcessPacket(from, packet.msg); });
    }

    static std::string Run(const std::string& command)
    {
        return CapturedLog([&] {
            Cmd::BufferCommandText(command);
            Cmd::ExecuteCommandBuffer();
        });
    }

    // As if "globalservers" had asked that master.
    static void AskMaster(const netAddress_t& master)
    {
        Client::Browser().askedMasters = { master };
        Client::RestartGlobalList(-1);
    }
};

// A master's IPv4 entry: '\', the address and the port in network order.
inline std::string Ip4Entry(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port)
{
    return std::string { '\\', static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d),
        static_cast<char>(port >> 8), static_cast<char>(port & 0xFF) };
}

// A master's IPv6 entry: '/', 16 bytes (the last one given, the rest 0x20 01 0d b8 ...)
// and the port.
inline std::string Ip6Entry(uint8_t last, uint16_t port)
{
    std::string entry = "/";
    const uint8_t bytes[16] = { 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, last };
    entry.append(reinterpret_cast<const char*>(bytes), sizeof(bytes));
    entry += static_cast<char>(port >> 8);
    entry += static_cast<char>(port & 0xFF);
    return entry;
}

// The extended header: the word, 0, index, 0, count, 0 and the label.
inline std::string ExtendedHeader(std::string_view index, std::string_view count, std::string_view label)
{
    std::string header = "getserversExtResponse";
    header += '\0';
    header += index;
    header += '\0';
    header += count;
    header += '\0';
    header += label;
    return header;
}

} // namespace ClientTest
