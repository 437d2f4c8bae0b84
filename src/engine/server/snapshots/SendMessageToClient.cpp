#include <cstring>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/network/NetAddress.h"
#include "engine/server/records/ClientDownloadState.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/records/ServerClient.h"
#include "engine/network/protocol/ServerOpcodes.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/server/snapshots/Snapshots.h"

namespace {

// Clients that are not in the world yet are sent at most this often.
constexpr int kUnprimedMessageMsec = 1000;

bool IsServedEveryFrame(const serverClient_t& client)
{
    const netAddress_t& address = client.netchan.remoteAddress;
    if (address.type == Net::AddressType::Loopback)
        return true;
    return Cvar_Get("sv_lanForceRate", "1", 0)->intValue != 0 && NET_IsLANAddress(address);
}

void ScheduleNextMessage(serverClient_t& client, int messageSize)
{
    if (IsServedEveryFrame(client)) {
        client.nextSnapshotTime = svs.time - 1;
        return;
    }
    const int rateMsec = SV_RateMsec(client, messageSize);
    if (SV_IsDownloading(client)) {
        client.nextSnapshotTime = svs.time + rateMsec;
        client.rateDelayed = true;
        return;
    }
    if (rateMsec < client.snapshotMsec) {
        client.nextSnapshotTime = svs.time + client.snapshotMsec;
        client.rateDelayed = false;
    } else {
        client.nextSnapshotTime = svs.time + rateMsec;
        client.rateDelayed = true;
    }
    if (client.state != clientState_t::CS_ACTIVE && client.nextSnapshotTime < svs.time + kUnprimedMessageMsec)
        client.nextSnapshotTime = svs.time + kUnprimedMessageMsec;
}

} // namespace

void SV_SendMessageToClient(msg_t& msg, serverClient_t& client)
{
    clientSnapshot_t& frame = client.frames[client.netchan.outgoingSequence % kPacketBackup];
    frame.messageSize = msg.usedBytes;
    frame.messageSent = svs.time;
    frame.messageAcked = -1;

    SV_WriteOp(msg, svc_ops_e::svc_EOF);
    // A message that lost its end marker would be read on into whatever follows it.
    if (msg.overflowed) {
        SV_DropOverflowedClient(client);
        return;
    }

    if (client.netchan.unsentFragments) {
        // The channel sends one message at a time: this one waits whole until the frame finds
        // the fragments of the earlier one gone.
        if (msg.usedBytes > kMaxMsgLen)
            Sys::Drop("MSG_Copy: can't copy %d into a smaller %d msg_t buffer", msg.usedBytes, kMaxMsgLen);
        client.messageQueue.emplace_back(msg.data, msg.data + msg.usedBytes);
        Netchan_TransmitNextFragment(client.netchan);
    } else {
        Netchan_Transmit(client.netchan, msg.usedBytes, msg.data);
    }

    ScheduleNextMessage(client, frame.messageSize);
}
