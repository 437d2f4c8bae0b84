#pragma once

// Server messages as our server writes them (its opcodes, the network library's delta
// writers), for the parser's tests, its fuzz target and its benchmark.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/network/DeltaState.h"
#include "engine/network/Message.h"
#include "engine/network/NetFields.h"
#include "engine/network/protocol/ServerOpcodes.h"

namespace ClientTest {

// A sequenced message as the channel hands it on: four header bytes already read, then
// the packed part that the writer fills.
class ServerMessage {
public:
    ServerMessage()
    {
        MSG_Init(&m_packed, m_packedBytes, sizeof(m_packedBytes));
    }
    msg_t& W() { return m_packed; }
    // The message to parse; cut drops that many bytes off the end of the packed part.
    msg_t& Received(int32_t cut = 0)
    {
        std::memset(m_bytes, 0, sizeof(m_bytes));
        std::memcpy(m_bytes + 4, m_packedBytes, static_cast<size_t>(m_packed.usedBytes));
        MSG_Init(&m_received, m_bytes, sizeof(m_bytes));
        m_received.usedBytes = 4 + m_packed.usedBytes - cut;
        m_received.outOfBand = true;
        m_received.readPos = 4;
        m_received.bitPos = 32;
        return m_received;
    }

private:
    uint8_t m_packedBytes[kMaxMsgLen] {};
    uint8_t m_bytes[kMaxMsgLen + 4] {};
    msg_t m_packed {};
    msg_t m_received {};
};

inline void WriteGamestate(msg_t& msg, const std::vector<std::pair<int, std::string>>& configstrings,
    const std::vector<entityState_t>& baselines, int32_t clientNum)
{
    MSG_WriteLong(&msg, 0);
    SV_WriteOp(msg, svc_ops_e::svc_gamestate);
    MSG_WriteLong(&msg, 17);
    for (const auto& [index, text] : configstrings) {
        SV_WriteOp(msg, svc_ops_e::svc_configstring);
        MSG_WriteShort(&msg, index);
        MSG_WriteBigString(&msg, text.c_str());
    }
    static const entityState_t nullState {};
    for (const entityState_t& baseline : baselines) {
        SV_WriteOp(msg, svc_ops_e::svc_baseline);
        MSG_WriteDeltaEntity(&msg, &nullState, &baseline, true);
    }
    SV_WriteOp(msg, svc_ops_e::svc_EOF);
    MSG_WriteLong(&msg, clientNum);
}

struct SnapshotToSend {
    int32_t serverTime = 0;
    int32_t delta = 0;
    int32_t flags = 0;
    int32_t areamaskBytes = 0;
    playerState_t playerState {};
    std::vector<entityState_t> entities;
};

inline void WriteSnapshot(msg_t& msg, const SnapshotToSend& snap, const SnapshotToSend* from)
{
    SV_WriteOp(msg, svc_ops_e::svc_snapshot);
    MSG_WriteLong(&msg, snap.serverTime);
    MSG_WriteByte(&msg, snap.delta);
    MSG_WriteByte(&msg, snap.flags);
    MSG_WriteByte(&msg, snap.areamaskBytes);
    for (int32_t i = 0; i < snap.areamaskBytes; ++i)
        MSG_WriteByte(&msg, 0xA0 + i);
    MSG_WriteDeltaPlayerstate(&msg, from ? &from->playerState : nullptr, &snap.playerState);
    MSG_WriteShort(&msg, static_cast<int32_t>(snap.entities.size()));
    // Both lists ascend: a merge writes the changes, the new ones and the removals.
    static const std::vector<entityState_t> none;
    const std::vector<entityState_t>& old = from ? from->entities : none;
    size_t o = 0;
    size_t n = 0;
    while (o < old.size() || n < snap.entities.size()) {
        const int32_t oldNum = o < old.size() ? old[o].number : kMaxGentities;
        const int32_t newNum = n < snap.entities.size() ? snap.entities[n].number : kMaxGentities;
        if (oldNum == newNum) {
            MSG_WriteDeltaEntity(&msg, &old[o++], &snap.entities[n++], false);
        } else if (newNum < oldNum) {
            static const entityState_t zero {};
            MSG_WriteDeltaEntity(&msg, &zero, &snap.entities[n++], true);
        } else {
            MSG_WriteDeltaEntity(&msg, &old[o++], nullptr, true);
        }
    }
    MSG_WriteBits(&msg, kRemovedEntityNum, kGentityNumBits);
}

} // namespace ClientTest
