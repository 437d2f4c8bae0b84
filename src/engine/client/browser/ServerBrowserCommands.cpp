/*
 * Turns four console commands into browser state changes and out-of-band packets, and returns
 * without waiting for replies. A global query or a local scan first resets the list it will refill
 * and makes that list the ping update source, then sends its requests. Pinging and status requests
 * resolve one address and claim a slot that the reply is later matched to. The answers come in
 * through the packet handlers declared in ServerBrowser.h, which work on the same shared browser
 * object.
 */
#include "engine/client/browser/ServerBrowserCommands.h"

#include <charconv>
#include <cstdlib>
#include <string>

#include "engine/client/browser/AddressFamilyArgument.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/browser/ServerBrowser.h"
#include "engine/client/browser/ServerBrowserCvars.h"
#include "engine/core/cmd/CmdLegacy.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/Format.h"
#include "engine/network/NetByteOrder.h"
#include "engine/network/NetPacket.h"

namespace {

using Client::ServerBrowser;

constexpr uint16_t kMasterPort = 27950;
constexpr int kMasterCount = 5;
constexpr size_t kMaxQueryChars = 1023;
constexpr uint16_t kFirstScanPort = 27960;
// Ports 27960 to 27963 are scanned.
constexpr uint16_t kScanPorts = 4;
constexpr int kScanRounds = 2;

const Log::Logger& Logger()
{
    return Log::DefaultLogger();
}

// The address that "ping" and "serverstatus" name with two or three arguments; false when
// it does not resolve.
bool ServerArgument(netAddress_t& address)
{
    // With two arguments the last one is the server and no family is passed; with three, the first
    // is the family switch, as in "-6 host".
    const int argc = Cmd_Argc();
    Net::AddressFamily family = CL_AddressFamilyArgument(argc == 3 ? Cmd_Argv(1) : nullptr);
    return NET_StringToAdr(Cmd_Argv(argc - 1), address, family) != Net::kStringToAdrFailed;
}

// An unset or unresolvable master returns before any browser state is touched, so the stored
// global list survives a failed lookup.
void QueryMaster(int number, bool alone, const std::string& query)
{
    const std::string name = Cvar::GetValue(Str::Format("sv_master%d", number));
    if (name.empty()) {
        // Under "*" an unset sv_master cvar is skipped silently; the warning appears only when
        // that one master was requested.
        if (alone)
            Logger().Warn("CL_GlobalServers_f: No master server address given");
        return;
    }
    Logger().Debug("CL_GlobalServers_f: Resolving %s", name);
    netAddress_t master;
    const int resolved = NET_StringToAdr(name.c_str(), master, Net::AddressFamily::Any);
    if (resolved == Net::kStringToAdrFailed) {
        Logger().Warn("CL_GlobalServers_f: Could not resolve address of master %s", name);
        return;
    }
    // The default port applies only when the name gave none; address ports are kept in network
    // byte order.
    if (resolved == Net::kStringToAdrDefaultPort)
        master.port = Net::HostToNetwork16(kMasterPort);
    Logger().Verbose("CL_GlobalServers_f: %s resolved to %s", name, NET_AddressToString(master, true));
    Logger().Debug("CL_GlobalServers_f: Requesting servers from master %s…", NET_AddressToString(master, true));

    ServerBrowser& browser = Client::Browser();
    // Recorded before sending, because replies are accepted only from hosts in this list. Under
    // "*" the entries accumulate, since the caller clears the list once.
    browser.askedMasters.push_back(master);
    Client::RestartGlobalList(-1);
    browser.serverLinks.clear();
    browser.pingUpdateSource = Client::ServerSource::Global;
    NET_OutOfBandPrint(netSource_t::client, master, query);
}

} // namespace

void CL_GlobalServers_f()
{
    const int argc = Cmd_Argc();
    constexpr const char* kUsage = "(<master# 0-5 - 1> | *) [<protocol>] [<keywords>]";
    if (argc < 2) {
        Cmd_PrintUsage(kUsage);
        return;
    }
    const std::string_view which = Cmd_Argv(1);
    int first = 1;
    int last = kMasterCount;
    if (which != "*") {
        int number = -1;
        const auto [end, error] = std::from_chars(which.data(), which.data() + which.size(), number);
        // The whole argument must be a number from 0 to 4, so "2x", "-1" and "5" all print the
        // usage. The cvars count from 1: "0" selects sv_master1 and "4" selects sv_master5.
        if (error != std::errc {} || end != which.data() + which.size() || number < 0 || number >= kMasterCount) {
            Cmd_PrintUsage(kUsage);
            return;
        }
        first = last = number + 1;
    }
    // A missing or non-numeric protocol is sent as 0.
    const int protocol = argc > 2 ? std::atoi(Cmd_Argv(2)) : 0;
    std::string query = Str::Format("getserversExt %s %d dual", Client::cvar_gameName.Get(), protocol);
    for (int i = 3; i < argc; ++i) {
        query += ' ';
        query += Cmd_Argv(i);
    }
    // Keywords past 1023 characters are cut off, possibly in mid-word.
    query.resize(std::min(query.size(), kMaxQueryChars));

    // Cleared before the loop, so masters of an earlier query are no longer heard, even if none
    // resolves this time.
    Client::Browser().askedMasters.clear();
    for (int number = first; number <= last; ++number)
        QueryMaster(number, first == last, query);
}

void CL_LocalServersCmd()
{
    Logger().Verbose("Scanning for servers on the local network…");
    ServerBrowser& browser = Client::Browser();
    browser.localCount = 0;
    browser.pingUpdateSource = Client::ServerSource::Local;
    for (Client::ServerRecord& server : browser.localServers) {
        // The record is reset to defaults, but the cgame's visible flag belongs to the list
        // position and is carried over.
        const bool visible = server.visible;
        server = Client::ServerRecord {};
        server.ping = 0;
        server.visible = visible;
    }
    // Each round sends a broadcast and a multicast per port, 16 packets in all; the second round
    // gives servers another chance if a datagram was lost.
    for (int round = 0; round < kScanRounds; ++round) {
        for (uint16_t port = kFirstScanPort; port < kFirstScanPort + kScanPorts; ++port) {
            netAddress_t broadcast {};
            broadcast.type = Net::AddressType::Broadcast;
            broadcast.port = Net::HostToNetwork16(port);
            NET_OutOfBandPrint(netSource_t::client, broadcast, "getinfo xxx");
            netAddress_t group {};
            group.type = Net::AddressType::Multicast6;
            group.port = Net::HostToNetwork16(port);
            NET_OutOfBandPrint(netSource_t::client, group, "getinfo xxx");
        }
    }
}

void CL_PingCmd()
{
    const int argc = Cmd_Argc();
    if (argc != 2 && argc != 3) {
        Cmd_PrintUsage("[-4|-6] <server>");
        return;
    }
    netAddress_t address;
    if (!ServerArgument(address))
        return;
    // With all slots busy this reuses the one with the earliest start, giving up that ping.
    Client::PingSlot& slot = CL_TakePingSlot();
    // Null info leaves the listed server's name, map and other details alone and resets only its
    // ping and status.
    CL_SetServerInfoByAddress(address, nullptr, Client::PingStatus::Waiting, 0);
    CL_SendPing(slot, address);
}

void CL_ServerStatusCmd()
{
    const int argc = Cmd_Argc();
    netAddress_t address;
    if (argc == 2 || argc == 3) {
        if (!ServerArgument(address))
            return;
    } else if (Client::Static().state == Client::ConnState::Active && !Client::Connection().demoPlaying) {
        // Without arguments the current server is asked, which requires an active connection that
        // is not demo playback.
        address = Client::Connection().handshakeAddress;
    } else {
        Logger().Notice("Not connected to a server.");
        Cmd_PrintUsage("[-4|-6] <server>");
        return;
    }
    CL_RequestServerStatus(CL_GetServerStatus(address), address, true);
}
