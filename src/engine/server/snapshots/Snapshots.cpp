/*
 * Builds a client's view of the world into its ring of frames and writes it as a delta against an
 * earlier frame where possible. SV_SendClientSnapshot runs the steps: build the frame, then write
 * commands, snapshot and download data, then send. Entity states go into one pool shared by all
 * clients, and a frame keeps just its first index and count, so a base frame must be checked for
 * overwritten entries before use. Building, writing and sending all find the frame by
 * netchan.outgoingSequence, which must not move in between.
 */
#include "engine/server/snapshots/Snapshots.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/network/DeltaState.h"
#include "engine/server/downloads/ClientDownload.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/records/GameData.h"
#include "engine/server/records/LevelState.h"
#include "engine/network/protocol/PlayerStateLayout.h"
#include "engine/network/protocol/ServerOpcodes.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/records/SharedEntity.h"
#include "engine/server/snapshots/SnapshotEntityNumbers.h"
#include "engine/server/snapshots/SnapshotFrameStats.h"
#include "engine/server/snapshots/Visibility.h"
#include "engine/server/records/detail/SharedMemoryRead.h"

snapshotFrameStats_t snapshotFrameStats;

namespace {

// A frame serves as a delta base this many messages back: the client's acknowledge may lag
// a few messages behind what the ring still holds.
constexpr int kMaxDeltaAge = kPacketBackup - 4;
// The pool counter stops here; the server frame restarts the map long before.
constexpr int32_t kLastSnapshotEntity = 2147483645;
// Entity number that ends the packet entities.
constexpr int kEndOfEntities = kMaxGentities - 1;

// These two bits share one byte with svs.snapFlagServerBit, which is 0 or 4, so 4 must stay free.
constexpr int32_t kSnapFlagRateDelayed = 1;
constexpr int32_t kSnapFlagNotActive = 2;

// Indexes keep counting up and are reduced to a slot here: in a pool of 40960, index 41000 is slot
// 40. The caller must make sure that the entry has not been overwritten since.
const entityState_t& PoolEntity(int32_t index)
{
    return svs.snapshotEntities[static_cast<size_t>(index % svs.numSnapshotEntities)];
}

void CopyToPool(const entityState_t& state)
{
    svs.snapshotEntities[static_cast<size_t>(svs.nextSnapshotEntities % svs.numSnapshotEntities)] = state;
    // The limit is 2 below the largest int32_t, so this stops the server before the increment
    // could overflow.
    if (++svs.nextSnapshotEntities > kLastSnapshotEntity)
        Sys::Error("svs.nextSnapshotEntities wrapped");
}

// The client's view of the world for the frame of the current outgoing sequence. A zombie's
// frame keeps no entities, no areas and no fresh player state.
void BuildClientSnapshot(serverClient_t& client)
{
    clientSnapshot_t& frame = client.frames[client.netchan.outgoingSequence % kPacketBackup];
    levelState.snapshotCounter++;
    static snapshotEntityNumbers_t list;
    // The list is static and still holds the count of the previous build.
    list.numSnapshotEntities = 0;
    // Cleared before the early return, since the ring slot still holds an older frame.
    std::memset(frame.areabits, 0, sizeof(frame.areabits));
    frame.num_entities = 0;
    if (!client.gentity || client.state == clientState_t::CS_ZOMBIE)
        return;

    // From here on the player state is read from this copy, which the module cannot change between
    // a check and a use.
    const int playerStateSize = std::min(PlayerStateSize(), kMaxPlayerStateSize);
    std::memcpy(&frame.ps, SV_GameClientNum(SV_ClientNum(client)), static_cast<size_t>(playerStateSize));

    // The client rebuilds its own entity from the player state.
    const int32_t ownNumber = PlayerStateField<int32_t>(frame.ps, kPsClientNum);
    if (ownNumber < 0 || ownNumber >= kMaxGentities)
        Sys::Drop("SV_SvEntityForGentity: bad gEnt");
    // Stamped as already added in this build, so the visibility pass leaves it out.
    levelState.svEntities[ownNumber].snapshotCounter = levelState.snapshotCounter;

    vec3_t origin;
    // The entity still lies in shared memory, so its fields are read through ReadShared, unlike
    // the copied player state.
    if (ReadShared(client.gentity->r.svFlags) & SF_SELF_PORTAL_ONLY) {
        for (int axis = 0; axis < 3; ++axis)
            origin[axis] = ReadShared(client.gentity->s.origin2[axis]);
    } else {
        for (int axis = 0; axis < 3; ++axis)
            origin[axis] = PlayerStateField<float>(frame.ps, kPsOrigin + 4 * static_cast<size_t>(axis));
    }
    // Raises the point to eye level: a height of 100 with a view height of 26 looks from 126.
    origin[2] += static_cast<float>(PlayerStateField<int32_t>(frame.ps, kPsViewHeight));

    SV_AddEntitiesVisibleFromPoint(origin, frame, list);
    // WritePacketEntities merges two frames by number and relies on this ascending order.
    SV_SortEntityNumbers(list);
    // From here on a set bit hides an area.
    for (uint8_t& bits : frame.areabits)
        bits = static_cast<uint8_t>(~bits);

    // Taken before the copying, so the frame's entities are the num_entities entries from here on.
    frame.first_entity = svs.nextSnapshotEntities;
    for (int i = 0; i < list.numSnapshotEntities; ++i) {
        CopyToPool(SV_GentityNum(list.snapshotEntities[i])->s);
        frame.num_entities++;
    }
}

// The base frame of the delta, or null for a full snapshot.
const clientSnapshot_t* ChooseDeltaBase(const serverClient_t& client, int& deltaNum)
{
    deltaNum = 0;
    // Covers both -1, the request for a full snapshot, and the 0 of a fresh slot.
    if (client.deltaMessage <= 0 || client.state != clientState_t::CS_ACTIVE)
        return nullptr;
    const int age = client.netchan.outgoingSequence - client.deltaMessage;
    // At outgoing message 100, a base of 72 is 28 back and still accepted; 71 is refused.
    if (age > kMaxDeltaAge) {
        Log::DefaultLogger().Debug("%s^*: Delta request from out of date packet.", client.name);
        return nullptr;
    }
    // The frame of the message being built, or of one never sent, holds no state the client
    // has: a delta against it would be corrupt.
    if (age <= 0) {
        Log::DefaultLogger().Debug("%s^*: Delta request from a packet not sent yet.", client.name);
        return nullptr;
    }
    const clientSnapshot_t& base = client.frames[client.deltaMessage % kPacketBackup];
    // The new frame's entities are already in the pool, so their overwriting is counted too. With
    // 40960 entries and the counter at 50000, a base starting at 9040 or lower is refused.
    if (base.first_entity <= svs.nextSnapshotEntities - svs.numSnapshotEntities) {
        Log::DefaultLogger().Debug("%s^*: Delta request from out of date entities.", client.name);
        return nullptr;
    }
    deltaNum = age;
    return &base;
}

// Both frames' entities in ascending number order: changes of those in both, new ones
// against their baselines, removals of those gone.
void WritePacketEntities(const clientSnapshot_t* from, const clientSnapshot_t& to, msg_t& msg)
{
    const int fromCount = from ? from->num_entities : 0;
    int oldIndex = 0;
    int newIndex = 0;
    // Old entities 3, 5, 9 and new ones 3, 7, 9 give a change of 3, the removal of 5, a new 7 and
    // a change of 9.
    while (oldIndex < fromCount || newIndex < to.num_entities) {
        const entityState_t* newState = newIndex < to.num_entities ? &PoolEntity(to.first_entity + newIndex) : nullptr;
        const entityState_t* oldState = oldIndex < fromCount ? &PoolEntity(from->first_entity + oldIndex) : nullptr;
        // A list that has run out gets a number above every real one, so the other list is used up
        // first. Both cannot run out here, as the loop would have ended.
        const int newNumber = newState ? newState->number : kMaxGentities;
        const int oldNumber = oldState ? oldState->number : kMaxGentities;
        if (newNumber == oldNumber) {
            MSG_WriteDeltaEntity(&msg, oldState, newState, false);
            ++oldIndex;
            ++newIndex;
        } else if (newNumber < oldNumber) {
            MSG_WriteDeltaEntity(&msg, &levelState.svEntities[newNumber].baseline, newState, true);
            ++newIndex;
        } else {
            MSG_WriteDeltaEntity(&msg, oldState, nullptr, true);
            ++oldIndex;
        }
    }
    MSG_WriteBits(&msg, kEndOfEntities, kGentityNumBits);
}

// Writes the frame that BuildClientSnapshot just filled. The fields carry no labels, so their
// order is part of the protocol.
void WriteSnapshotToClient(serverClient_t& client, msg_t& msg)
{
    const clientSnapshot_t& frame = client.frames[client.netchan.outgoingSequence % kPacketBackup];
    int deltaNum = 0;
    const clientSnapshot_t* base = ChooseDeltaBase(client, deltaNum);

    SV_WriteOp(msg, svc_ops_e::svc_snapshot);
    MSG_WriteLong(&msg, levelState.time);
    // The distance back to the base, at most 28 and so within a byte; 0 means a full snapshot.
    MSG_WriteByte(&msg, deltaNum);
    int32_t flags = svs.snapFlagServerBit;
    if (client.rateDelayed)
        flags |= kSnapFlagRateDelayed;
    if (client.state != clientState_t::CS_ACTIVE)
        flags |= kSnapFlagNotActive;
    MSG_WriteByte(&msg, flags);
    MSG_WriteByte(&msg, frame.areabytes);
    MSG_WriteData(&msg, frame.areabits, frame.areabytes);
    MSG_WriteDeltaPlayerstate(&msg, base ? &base->ps : nullptr, &frame.ps);
    MSG_WriteShort(&msg, frame.num_entities);
    WritePacketEntities(base, frame, msg);

    const int padding = Cvar_Get("sv_padPackets", "0", 0)->intValue;
    for (int i = 0; i < padding; ++i)
        SV_WriteOp(msg, svc_ops_e::svc_nop);
}

} // namespace

// Serves both overflow checks: the one after building a snapshot and the one after
// SV_SendMessageToClient adds the end marker.
void SV_DropOverflowedClient(serverClient_t& client)
{
    Log::DefaultLogger().Warn("msg overflowed for %s", client.name);
    SV_DropClientIfConnected(client, "Msg overflowed");
}

void SV_SendClientSnapshot(serverClient_t& client)
{
    // In the other states a client still gets its commands and download data, just no snapshot.
    const bool hasFrame = client.state == clientState_t::CS_ZOMBIE || client.state == clientState_t::CS_ACTIVE;
    if (hasFrame)
        BuildClientSnapshot(client);
    // A bot's frame is still built; only the message is skipped.
    if (SV_IsActiveBot(client))
        return;

    static std::array<uint8_t, kMaxMsgLen> buffer;
    msg_t msg;
    MSG_Init(&msg, buffer.data(), kMaxMsgLen);
    MSG_WriteLong(&msg, client.lastClientCommand);
    SV_UpdateServerCommandsToClient(client, msg);
    if (hasFrame)
        WriteSnapshotToClient(client, msg);
    SV_WriteDownloadToClient(client, msg);

    if (msg.overflowed) {
        SV_DropOverflowedClient(client);
        return;
    }
    SV_SendMessageToClient(msg, client);
    // SV_SendMessageToClient has added its end marker to msg by now, so both sums include it.
    snapshotFrameStats.bytesSent += msg.usedBytes;
    snapshotFrameStats.uncompressedBytes += msg.bitPos / 8;
}

void SV_UpdateServerCommandsToClient(serverClient_t& client, msg_t& msg)
{
    // Unconfirmed commands are repeated in each message until acknowledged, which covers lost
    // packets: with 5 confirmed and 8 queued, 6, 7 and 8 are written. Command 300 lies in slot 44,
    // so no more than 256 may be outstanding.
    for (int i = client.reliableAcknowledge + 1; i <= client.reliableSequence; ++i) {
        SV_WriteOp(msg, svc_ops_e::svc_serverCommand);
        MSG_WriteLong(&msg, i);
        MSG_WriteString(&msg, client.reliableCommands[i % kMaxReliableCommands]);
    }
    client.reliableSent = client.reliableSequence;
}
