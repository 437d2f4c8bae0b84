#pragma once

// A client that has parsed a gamestate (message 9) and a full snapshot (message 10) as our
// server writes them, for the fuzz targets that start from a game in progress. Main thread
// only.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/client/records/ClientRecords.h"
#include "engine/client/session/ServerMessage.h"
#include "engine/client/testing/ServerMessageWriter.h"
#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/network/NetFields.h"

namespace ClientTest {



inline SnapshotToSend FullSnapshot()
{
    SnapshotToSend snap;
    snap.serverTime = 5000;
    snap.areamaskBytes = 4;
    snap.playerState.slots[0] = 0x42000000;
    snap.playerState.slots[28] = 4990;
    for (int32_t number : {3, 40, 41, 700}) {
        entityState_t entity {};
        entity.number = number;
        entity.modelindex = number % 7;
        entity.origin[0] = static_cast<float>(number);
        snap.entities.push_back(entity);
    }
    return snap;
}

// The packed part after the header, of a message that the writer filled.
inline std::vector<uint8_t> Packed(ServerMessage& message)
{
    const msg_t& msg = message.Received();
    return {msg.data + 4, msg.data + msg.usedBytes};
}

inline std::vector<uint8_t> GamestateSeed()
{
    ServerMessage message;
    entityState_t baseline {};
    baseline.number = 40;
    baseline.modelindex = 5;
    WriteGamestate(message.W(), {{0, "\\mapname\\fuzz"}, {1, "\\sv_serverid\\7"}}, {baseline}, 2);
    return Packed(message);
}

inline std::vector<uint8_t> FullSnapshotSeed()
{
    ServerMessage message;
    MSG_WriteLong(&message.W(), 17);
    WriteSnapshot(message.W(), FullSnapshot(), nullptr);
    SV_WriteOp(message.W(), svc_ops_e::svc_EOF);
    return Packed(message);
}

// A delta against message 10, one entity moved, one gone, one new; then a server command.
inline std::vector<uint8_t> DeltaSeed()
{
    const SnapshotToSend from = FullSnapshot();
    SnapshotToSend to = from;
    to.serverTime = 5050;
    to.delta = 1;
    to.playerState.slots[28] = 5040;
    to.entities[1].origin[1] = 8.0f;
    to.entities.erase(to.entities.begin() + 2);
    entityState_t entity {};
    entity.number = 8000;
    to.entities.push_back(entity);
    ServerMessage message;
    MSG_WriteLong(&message.W(), 17);
    WriteSnapshot(message.W(), to, &from);
    SV_WriteOp(message.W(), svc_ops_e::svc_serverCommand);
    MSG_WriteLong(&message.W(), 18);
    MSG_WriteString(&message.W(), "cs 5 \"seed\"");
    SV_WriteOp(message.W(), svc_ops_e::svc_EOF);
    return Packed(message);
}

inline void ParsePacked(const std::vector<uint8_t>& packed, int32_t sequence)
{
    // Header bytes as the channel leaves them, then the packed part, nothing after.
    std::vector<uint8_t> bytes(4 + packed.size());
    std::copy(packed.begin(), packed.end(), bytes.begin() + 4);
    msg_t msg;
    MSG_Init(&msg, bytes.data(), static_cast<int32_t>(bytes.size()));
    msg.usedBytes = static_cast<int32_t>(bytes.size());
    msg.outOfBand = true;
    msg.readPos = 4;
    msg.bitPos = 32;
    Client::Connection().lastMessageSequence = sequence;
    CL_ParseServerMessage(msg);
}


// The parser's cvars (the packages stay as they are), the test player table and the
// client's records as the gamestate and the full snapshot leave them: parsed once, then
// restored on each call. Ends the program when the seeds themselves do not parse.
inline void ParseSeedGame()
{
    struct Records {
        Client::ClientStatic cls;
        Client::ClientConnectionState clc;
        Client::ClientGame cl;
    };
    static const Records seeded = [] {
        Cvar::SetValue("logs.suppression.enabled", "on");
        Cvar_Get("cl_shownet", "0", 0);
        Cvar_Get("cl_autorecord", "0", 0);
        Cvar_Get("sv_running", "1", 0);
        // The table first: the seeds' player states are written with it.
        MSG_InitNetcodeTable({{"origin[0]", 0, 0, 0}, {"commandTime", 112, 32, 0}, {"stats", 20, 99, 0}}, 128);
        CL_SetDownloadsCompleteFunction([] {});
        Client::Static().state = Client::ConnState::Connected;
        Client::Connection() = {};
        Client::Game() = {};
        try {
            ParsePacked(GamestateSeed(), 9);
            Client::Static().state = Client::ConnState::Primed;
            ParsePacked(FullSnapshotSeed(), 10);
        } catch (const Sys::DropErr&) {
            std::abort();
        }
        return Records {Client::Static(), Client::Connection(), Client::Game()};
    }();
    Client::Static() = seeded.cls;
    Client::Connection() = seeded.clc;
    Client::Game() = seeded.cl;
}

} // namespace ClientTest
