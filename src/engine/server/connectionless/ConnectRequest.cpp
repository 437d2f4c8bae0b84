/*
 * Turns a "connect" request into an occupied client slot. SVC_DirectConnect first runs the checks
 * that touch no slot, then picks the slot this host had before or a free one, resets its record,
 * fills it from the userinfo and asks the game module. Until the state becomes CS_CONNECTED a
 * refusal can simply return, leaving the reset record behind. Slot searches go through
 * SV_OpenSlots, so they stay within both the allocated array and sv_maxclients.
 */
#include "engine/server/connectionless/ConnectRequest.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <memory>
#include <utility>

#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/log/Log.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/Format.h"
#include "engine/core/string/InfoString.h"
#include "engine/network/NetChannel.h"
#include "engine/network/NetPacket.h"
#include "engine/server/connectionless/Challenges.h"
#include "engine/server/connectionless/FloodLimiter.h"
#include "engine/server/records/GameData.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/connectionless/Connectionless.h"
#include "engine/server/records/GameSeams.h"
#include "engine/server/connectionless/Heartbeat.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/records/SharedEntity.h"
#include "engine/server/clients/Userinfo.h"
#include "engine/server/records/MaxClients.h"

GameClientConnectFunction gameClientConnect = nullptr;

namespace {

Cvar::Range<Cvar::Cvar<int>> privateClients("sv_privateClients", "number of password-protected client slots",
    Cvar::ServerInfo, 0, 0, kMaxClients);

// Base-10 with leading blanks and a sign; stops at the first non-digit, so an empty or
// garbled field reads 0.
int DecimalField(const InfoMap& info, const char* key)
{
    // A missing key reads 0 as well. Where long is wider than int, a value such as 99999999999 is
    // clamped to INT_MAX instead of being cut to its low bits.
    auto found = info.find(key);
    if (found == info.end())
        return 0;
    const long value = std::strtol(found->second.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

std::string TextField(const InfoMap& info, const char* key)
{
    auto found = info.find(key);
    return found == info.end() ? std::string() : found->second;
}

// A refusal can be longer than the request it answers, so it goes through the flood limiter
// as every such reply does.
void Refuse(const netAddress_t& from, std::string_view text)
{
    // The text is passed as an argument and not as the format, so a percent sign in a server
    // message or a game module's reason is printed as it is.
    if (!SV_CheckDRDoS(from))
        NET_OutOfBandPrint(netSource_t::server, from, "print\n%s", text);
}

// The slot the same host used before: the same qport, or the same port.
serverClient_t* PreviousSlot(const netAddress_t& from, int qport)
{
    // The host has to match in every case. The qport finds a player whose router changed the port,
    // the port one whose qport changed. The client state is not looked at, so the slot returned
    // may be in any state.
    const int maxClients = SV_OpenSlots();
    for (int i = 0; i < maxClients; ++i) {
        serverClient_t& client = svs.clients[static_cast<size_t>(i)];
        if (NET_CompareBaseAdr(from, client.netchan.remoteAddress)
            && (client.netchan.qport == qport || client.netchan.remoteAddress.port == from.port))
            return &client;
    }
    return nullptr;
}

// Takes the lowest free slot from first on; the caller sets first to skip the private slots. With
// no free slot it returns null, except in the case of the local player described below.
serverClient_t* FreeSlot(const netAddress_t& from, int first)
{
    const int maxClients = SV_OpenSlots();
    for (int i = first; i < maxClients; ++i) {
        if (svs.clients[static_cast<size_t>(i)].state == clientState_t::CS_FREE)
            return &svs.clients[static_cast<size_t>(i)];
    }
    // A local player on a server that only bots fill takes the last slot from a bot; anyone
    // else, the local player included, is told that the server is full.
    if (from.type != Net::AddressType::Loopback || first >= maxClients)
        return nullptr;
    // A single slot that is not an active bot is enough to refuse. The check above has ensured
    // first < maxClients, so the last slot exists and is among those examined here.
    for (int i = first; i < maxClients; ++i) {
        if (!SV_IsActiveBot(svs.clients[static_cast<size_t>(i)]))
            return nullptr;
    }
    serverClient_t& last = svs.clients[static_cast<size_t>(maxClients - 1)];
    // A zombie is taken over as it stands, without another drop.
    if (last.state != clientState_t::CS_ZOMBIE)
        SV_DropClient(last, "only bots on server");
    return &last;
}

int ConnectedCount()
{
    const int maxClients = SV_OpenSlots();
    int count = 0;
    // Relies on the order of the states: CS_CONNECTED and all states declared after it count as
    // connected.
    for (int i = 0; i < maxClients; ++i)
        count += svs.clients[static_cast<size_t>(i)].state >= clientState_t::CS_CONNECTED ? 1 : 0;
    return count;
}

} // namespace

int SV_OpenSlots()
{
    // The array's size and sv_maxclients can differ; taking the smaller keeps loop indexes inside
    // the array whichever is larger.
    return std::min(static_cast<int>(svs.clients.size()), SV_MaxClientsCvar().intValue);
}

int SV_PrivateClients()
{
    return privateClients.Get();
}

void SVC_DirectConnect(const netAddress_t& from, const Cmd::Args& args)
{
    if (args.Argc() < 2)
        return;
    Log::DefaultLogger().Debug("SVC_DirectConnect ()");
    InfoMap userinfo = InfoStringToMap(args.Argv(1));

    // A request without the key reads as version 0 and is refused with "yours is 0".
    const int version = DecimalField(userinfo, "protocol");
    if (version != kProtocolVersion) {
        Refuse(from, Str::Format("Server uses protocol version %i (yours is %i).", kProtocolVersion, version));
        Log::DefaultLogger().Debug("    rejected connect from version %i", version);
        return;
    }
    const int qport = DecimalField(userinfo, "qport");

    // Tested before the challenge is matched, so a request that comes too soon does not use its
    // challenge up. With the default of 3 seconds, 2999 ms after the last connect is still too
    // soon and 3000 ms is not. The sender gets no answer.
    serverClient_t* previous = PreviousSlot(from, qport);
    if (previous && svs.time - previous->lastConnectTime < Cvar_Get("sv_reconnectlimit", "3", 0)->intValue * 1000) {
        Log::DefaultLogger().Debug("%s: reconnect rejected: too soon", NET_AdrToString(from));
        return;
    }

    if (from.type == Net::AddressType::Loopback) {
        // Overwrites any "ip" the client sent, here and in the other branch, so the game module
        // sees the address the packet came from.
        userinfo["ip"] = "loopback";
    } else {
        if (!SV_MatchChallenge(from, TextField(userinfo, "challenge"))) {
            Refuse(from, "[err_dialog]No or bad challenge for address.");
            return;
        }
        userinfo["ip"] = NET_AdrToString(from);
    }

    serverClient_t* client = previous;
    if (client) {
        Log::DefaultLogger().Notice("%s:reconnect", NET_AdrToString(from));
    } else {
        const std::string password = Cvar_VariableString("sv_privatePassword");
        // An empty server password lets nobody in; without that test a request with no password
        // field would equal it. With 2 private slots the search starts at 0 for those who know the
        // password and at 2 for the rest.
        const bool mayUsePrivate = !password.empty() && TextField(userinfo, "password") == password;
        client = FreeSlot(from, mayUsePrivate ? 0 : std::min(SV_PrivateClients(), SV_OpenSlots()));
        if (!client) {
            Refuse(from, Cvar_Get("sv_fullmsg", "Server is full.", 0)->text);
            Log::DefaultLogger().Debug("Rejected a connection.");
            return;
        }
    }

    // The record is then replaced by a new one, built on the heap so that it takes no stack space.
    // Nothing of the slot's earlier user survives, so all that the new client needs has to be set
    // after this point.
    const int clientNum = SV_ClientNum(*client);
    *client = std::move(*std::make_unique<serverClient_t>());
    Log::DefaultLogger().Notice("Client %i connecting", clientNum);
    client->gentity = SV_GentityNum(clientNum);
    // The entity lies outside the client record, so the reset does not clear its flags.
    client->gentity->r.svFlags = 0;
    Netchan_Setup(netSource_t::server, client->netchan, from, qport);
    client->publicKey = TextField(userinfo, "pubkey").substr(0, kMaxPublicKeyLength);
    // The key has its own field. Removed here, it takes no room in the userinfo buffer, which cuts
    // off text that is too long.
    userinfo.erase("pubkey");
    Zk_strncpyz(client->userinfo, InfoMapToString(userinfo).c_str(), sizeof(client->userinfo));

    // The call passes just the client number and two flags, firstTime and isBot, so the userinfo
    // is put in the record beforehand. After a refusal the state is still that of a new record,
    // CS_FREE, and the slot can be given out again.
    if (gameClientConnect) {
        if (std::optional<std::string> reason = gameClientConnect(clientNum, true, false)) {
            Refuse(from, "[err_dialog]" + *reason);
            Log::DefaultLogger().Debug("Game rejected a connection: %s.", *reason);
            return;
        }
    }

    // Needs the address that Netchan_Setup stored, and comes before the state change so that the
    // log line about it can show the player's name.
    SV_UserinfoChanged(*client);
    NET_OutOfBandPrint(netSource_t::server, from, "connectResponse");
    SV_SetClientState(*client, clientState_t::CS_CONNECTED);
    client->gamestateMessageNum = -1;
    client->lastPacketTime = svs.time;
    client->lastConnectTime = svs.time;
    client->nextSnapshotTime = svs.time;

    // The new client is already counted, so 1 means that it is the first and a count equal to the
    // open slots means that it took the last one. With a single slot both hold and one heartbeat
    // is sent.
    const int connected = ConnectedCount();
    if (connected == 1 || connected == SV_OpenSlots())
        SV_Heartbeat_f();
}
