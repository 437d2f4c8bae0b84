/*
 * Takes a packet that reached the server and sends it one of two ways. One that starts with the
 * out-of-band marker goes to the connectionless handler. Any other is matched to a client slot by
 * address and qport, passed through that client's channel, and executed as a client message if the
 * channel accepts it.
 */
#include <algorithm>
#include <cstring>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/os/Clock.h"
#include "engine/network/NetAddress.h"
#include "engine/network/NetChannel.h"
#include "engine/network/NetPacket.h"
#include "engine/server/game/ClientMessages.h"
#include "engine/server/connectionless/Connectionless.h"
#include "engine/server/ServerFrame.h"
#include "engine/server/records/ServerLog.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/records/MaxClients.h"

namespace {

bool IsOutOfBand(const msg_t& msg)
{
    // The length test comes first, so a packet shorter than the marker is not compared beyond its
    // end.
    return msg.usedBytes >= 4 && std::memcmp(msg.data, kOutOfBandMarker, 4) == 0;
}

// The port is left out of the match because it may change during a connection; the qport tells
// apart clients that share an address.
serverClient_t* FindClient(const netAddress_t& from, int qport)
{
    const int maxClients = std::min(SV_MaxClientsCvar().intValue, static_cast<int>(svs.clients.size()));
    for (int i = 0; i < maxClients; i++) {
        serverClient_t& client = svs.clients[static_cast<size_t>(i)];
        if (client.state != clientState_t::CS_FREE && NET_CompareBaseAdr(from, client.netchan.remoteAddress)
            && client.netchan.qport == qport)
            return &client;
    }
    return nullptr;
}

void HandleSequencedPacket(const netAddress_t& from, msg_t& msg)
{
    MSG_BeginReadingOOB(&msg);
    (void)MSG_ReadLong(&msg);
    // The mask undoes sign extension: a short read as -1 becomes 65535, which can equal the stored
    // qport.
    const int qport = MSG_ReadShort(&msg) & 0xFFFF;
    serverClient_t* client = FindClient(from, qport);
    if (!client) {
        // A client that still believes itself connected learns otherwise.
        NET_OutOfBandPrint(netSource_t::server, from, "disconnect");
        return;
    }
    // An address translator between the client and the server may have changed its port.
    if (client->netchan.remoteAddress.port != from.port) {
        ServerNetLog().Notice("SV_PacketEvent: fixing up a translated port");
        client->netchan.remoteAddress.port = from.port;
    }
    // A zombie's packet still passes through its channel, but it is not executed and does not
    // renew the last packet time.
    if (!Netchan_Process(client->netchan, msg) || client->state == clientState_t::CS_ZOMBIE)
        return;
    client->lastPacketTime = svs.time;
    SV_ExecuteClientMessage(*client, msg);
}

} // namespace

void SV_PacketEvent(const netAddress_t& from, msg_t& msg)
{
    // Read once, before the packet is handled, so that the start time and the print at the end go
    // by the same value.
    const int speeds = Cvar_Get("com_speeds", "0", 0)->intValue;
    const int start = speeds != 0 ? Sys::Milliseconds() : 0;
    if (IsOutOfBand(msg))
        SV_ConnectionlessPacket(from, msg);
    else
        HandleSequencedPacket(from, msg);
    if (speeds == 3)
        Log::DefaultLogger().Notice("SV_PacketEvent time: %i", Sys::Milliseconds() - start);
}
