/*
 * Turns one snapshot message into a ClientSnapshot and, when its delta base is usable, makes it
 * the client's current one. CL_ParseSnapshot reads the fields in the order they were sent, finds
 * the ring entry that the delta refers to and lets ParsePacketEntities merge that entry's entities
 * with the changes. The result goes into the ring, where later deltas look it up by message
 * number, and into cl.snap. With an unusable base the message is still read through, but neither
 * place changes.
 */
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/client/session/Demos.h"
#include "engine/client/records/ClientRecords.h"
#include "engine/client/session/ServerMessage.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/network/DeltaState.h"
#include "engine/network/Message.h"

namespace {

// Merges two lists that both run in ascending entity number. With old entities 3, 5, 9 and a
// message naming 5 and 7, it copies 3, decodes 5 from the old 5, decodes 7 from its baseline, and
// copies 9 after the end marker.
void ParsePacketEntities(msg_t& msg, const Client::ClientSnapshot* base, Client::ClientSnapshot& snap)
{
    const int32_t count = MSG_ReadShort(&msg);
    // The count only sizes the list; the server never sends more than every entity.
    if (count < 0)
        Sys::Drop("CL_ParsePacketEntities: Bad entity count %i", count);
    snap.entities.reserve(static_cast<size_t>(std::min(count, kMaxGentities)));

    static const std::vector<entityState_t> none;
    const std::vector<entityState_t>& old = base ? base->entities : none;
    size_t next = 0;
    // An exhausted old list reports kMaxGentities, which must stay above every number that gets
    // past the end marker: then it neither copies nor matches.
    auto oldNumber = [&] { return next < old.size() ? old[next].number : kMaxGentities; };
    entityState_t decoded;
    for (;;) {
        const int32_t number = MSG_ReadBits(&msg, kGentityNumBits);
        if (msg.readPos > msg.usedBytes)
            Sys::Drop("CL_ParsePacketEntities: Unexpected end of message");
        // A corrupt code can decode to more than the field's 13 bits.
        if (number < 0 || number > kRemovedEntityNum)
            Sys::Drop("CL_ParsePacketEntities: Bad entity number %i", number);
        // The same value does two jobs: read as a number it ends the list, and in a decoded state
        // it means the entity is gone.
        if (number == kRemovedEntityNum)
            break;
        // Entities the message skips are unchanged. The strict comparison leaves an equal number
        // for the match below.
        while (oldNumber() < number)
            snap.entities.push_back(old[next++]);
        const entityState_t* from;
        if (oldNumber() == number)
            from = &old[next++];
        else
            from = &Client::Game().baselines[number];
        MSG_ReadDeltaEntity(&msg, from, &decoded, number);
        // A removed entity's old entry was already stepped over, so leaving out the push is what
        // drops it.
        if (decoded.number != kRemovedEntityNum)
            snap.entities.push_back(decoded);
    }
    while (next < old.size())
        snap.entities.push_back(old[next++]);
}

// The milliseconds since the newest sent packet whose usercmd the server had executed.
int32_t Ping(const Client::ClientSnapshot& snap)
{
    const Client::ClientGame& cl = Client::Game();
    int32_t commandTime;
    std::memcpy(&commandTime, reinterpret_cast<const uint8_t*>(&snap.playerState) + Client::kCommandTimeOffset,
        sizeof(commandTime));
    const int32_t newest = Client::Connection().channel.outgoingSequence - 1;
    // Goes from the newest packet backwards and stops at the first one not later than the command
    // time. With server times 1050, 1030, 1010 and a command time of 1030 the second matches; sent
    // at client time 4940 and now 5000, the ping is 60.
    for (int32_t i = 0; i < Client::kSentPacketRingSize; ++i) {
        const Client::SentPacket& sent = cl.sentPackets[(newest - i) & (Client::kSentPacketRingSize - 1)];
        if (sent.serverTime <= commandTime)
            return Client::Static().clientTime - sent.clientTime;
    }
    return Client::kUnknownPing;
}

} // namespace

void CL_ParseSnapshot(msg_t& msg)
{
    Log::Logger& log = Log::DefaultLogger();
    Client::ClientGame& cl = Client::Game();
    Client::ClientConnectionState& clc = Client::Connection();
    const int showNet = static_cast<int>(Cvar_VariableValue("cl_shownet"));

    // Built in a local, so that a drop halfway leaves the current snapshot and the ring as they
    // were.
    Client::ClientSnapshot snap;
    snap.serverCommandNum = clc.lastServerCommand;
    snap.serverTime = MSG_ReadLong(&msg);
    snap.messageNum = clc.lastMessageSequence;
    const int32_t delta = MSG_ReadByte(&msg);
    // The sequence is the peer's (or a demo file's) and may sit anywhere: it wraps as the
    // channel's own arithmetic does instead of overflowing.
    snap.deltaNum = delta == 0 ? -1 : static_cast<int>(static_cast<uint32_t>(snap.messageNum) - static_cast<uint32_t>(delta));
    snap.snapFlags = MSG_ReadByte(&msg);

    const Client::ClientSnapshot* base = nullptr;
    // No base is needed here, so a demo recording that waited for a full snapshot can go on from
    // this one, or an automatic one can begin.
    if (snap.deltaNum <= 0) {
        snap.valid = true;
        if (clc.demoRecording)
            clc.demoWaitsForFull = false;
        else if (Cvar_VariableValue("cl_autorecord") != 0.0f)
            CL_StartDemoRecording("");
    } else {
        // Message numbers one ring size apart share an entry, hence the check of messageNum as
        // well as of valid.
        base = &cl.snapshotRing[snap.deltaNum & (Client::kSnapshotRingSize - 1)];
        // Still read to its end against the entry, so that the rest of the message parses.
        if (!base->valid)
            log.Notice("Delta from invalid frame (not supposed to happen!).");
        else if (base->messageNum != snap.deltaNum)
            log.Debug("Delta frame too old.");
        else
            snap.valid = true;
    }

    const int32_t areamaskBytes = MSG_ReadByte(&msg);
    if (areamaskBytes > Client::kAreamaskBytes)
        Sys::Drop("CL_ParseSnapshot: Invalid size %d for areamask.", areamaskBytes);
    // The check above keeps the read inside the array, and a negative count reads nothing.
    MSG_ReadData(&msg, snap.areamask.data(), std::max(areamaskBytes, 0));

    if (showNet >= 3)
        log.Notice("%3i: playerstate", msg.readPos - 1);
    MSG_ReadDeltaPlayerstate(&msg, base ? &base->playerState : nullptr, &snap.playerState);
    if (showNet >= 3)
        log.Notice("%3i: packet entities", msg.readPos - 1);
    ParsePacketEntities(msg, base, snap);

    if (!snap.valid)
        return;

    // The entries of the message numbers skipped since the last snapshot hold older ones.
    const int32_t firstSkipped = std::max(cl.snap.messageNum + 1, snap.messageNum - (Client::kSnapshotRingSize - 1));
    // When 104 follows 100, the entries for 101 to 103 lose their valid mark. The lower bound
    // keeps a long gap to less than one trip round the ring.
    for (int32_t number = firstSkipped; number < snap.messageNum; ++number)
        cl.snapshotRing[number & (Client::kSnapshotRingSize - 1)].valid = false;

    snap.ping = Ping(snap);
    // The copy must come before the move, which leaves snap without its entities.
    cl.snapshotRing[snap.messageNum & (Client::kSnapshotRingSize - 1)] = snap;
    cl.snap = std::move(snap);
    if (showNet >= 3)
        log.Notice("   snapshot:%i  delta:%i  ping:%i", cl.snap.messageNum, cl.snap.deltaNum, cl.snap.ping);
    cl.snapshotArrived = true;
}
