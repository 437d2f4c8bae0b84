/*
 * Sends the periodic heartbeats to the master servers and keeps the due time of each in its own
 * record. SV_Heartbeat_f sends nothing itself: it makes each master due, and the next
 * SV_MasterHeartbeat call does the sending. That call has the names resolved first, then reads the
 * results.
 */
#include "engine/server/connectionless/Heartbeat.h"

#include <cstdlib>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/network/DNSResolver.h"
#include "engine/network/NetByteOrder.h"
#include "engine/network/NetPacket.h"
#include "engine/server/connectionless/MasterServers.h"
#include "engine/server/clients/ServerAccess.h"
#include "engine/server/records/ServerLog.h"
#include "engine/server/records/ServerStatic.h"

namespace {

int heartbeatRequests = 0;
std::string lastHeartbeatGame;

void SendHeartbeat(netAddress_t to, const char* family, const MasterServerCvar& master, const char* message)
{
    // The address is a copy, so the default port does not reach the resolver's result.
    if (to.port == 0)
        to.port = Net::HostToNetwork16(kMasterServerPort);
    ServerNetLog().Notice("Sending heartbeat (%s) to %s", family, master.address.Get());
    NET_OutOfBandPrint(netSource_t::server, to, "heartbeat %s\n", message);
}

} // namespace

void SV_Heartbeat_f()
{
    for (MasterServerCvar& master : MasterServers())
        master.nextHeartbeat = 0;
    ++heartbeatRequests;
}

int SV_HeartbeatRequests()
{
    return heartbeatRequests;
}

void SV_MasterHeartbeat(const char* message)
{
    // Recorded before the privacy check, so it changes even when nothing is sent.
    lastHeartbeatGame = message;
    const int family = std::atoi(Cvar::GetValue("net_enabled").c_str());
    if (serverPrivate.Get() != ServerPrivate::AdvertiseEverything) {
        SV_ResolveMasters(0);
        return;
    }
    SV_ResolveMasters(family);

    Net::DNSResolver& resolver = Net::Resolver();
    for (MasterServerCvar& master : MasterServers()) {
        if (master.nextHeartbeat > svs.time)
            continue;
        auto [ip, ip6] = resolver.GetResult(master.resolverEntry);
        // A name that has not resolved is tried again at the next frame.
        if (ip.type == Net::AddressType::Bad && ip6.type == Net::AddressType::Bad)
            continue;
        // Both families share one due time: after a heartbeat at 10000 the next is due at 310000,
        // even if only one family had resolved.
        master.nextHeartbeat = svs.time + kHeartbeatInterval;
        if (ip.type != Net::AddressType::Bad)
            SendHeartbeat(ip, "IPv4", master, message);
        if (ip6.type != Net::AddressType::Bad)
            SendHeartbeat(ip6, "IPv6", master, message);
    }
}

const std::string& SV_LastHeartbeatGame()
{
    return lastHeartbeatGame;
}
