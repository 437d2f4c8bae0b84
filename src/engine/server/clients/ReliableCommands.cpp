/*
 * Numbers each reliable command and stores it in the client's ring, dropping a client that falls
 * too far behind. The numbers above reliableAcknowledge up to reliableSequence are pending. An
 * overflow re-enters SV_AddServerCommand through the drop's "disconnect"; as the sequence is
 * raised before the check, that call counts 258 pending, not 257, and stores its text.
 */
#include "engine/server/clients/ReliableCommands.h"

#include "engine/core/log/Log.h"
#include "engine/core/string/CString.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/records/ServerClient.h"

namespace {

const char* RingSlot(serverClient_t& client, int sequence)
{
    return client.reliableCommands[sequence & (kMaxReliableCommands - 1)];
}

void LogPendingCommands(serverClient_t& client, const char* command)
{
    const Log::Logger& logger = Log::DefaultLogger();
    if (!logger.Admits(Log::Level::DEBUG))
        return;
    logger.Debug("===== pending server commands =====");
    // Stops short of reliableSequence: that command is not in the ring, whose slot still holds the
    // oldest one, so it is printed from the argument.
    for (int i = client.reliableAcknowledge + 1; i < client.reliableSequence; ++i)
        logger.Debug("cmd %5d: %s", i, RingSlot(client, i));
    logger.Debug("cmd %5d: %s", client.reliableSequence, command);
}

} // namespace

static_assert((kMaxReliableCommands & (kMaxReliableCommands - 1)) == 0, "the ring index is a mask");

void SV_AddServerCommand(serverClient_t& client, const char* command)
{
    ++client.reliableSequence;
    // Only the first command past a full ring drops: a client being dropped may take a few
    // more (its "disconnect"), which overwrite commands it will never confirm.
    if (client.reliableSequence - client.reliableAcknowledge == kMaxReliableCommands + 1) {
        LogPendingCommands(client, command);
        SV_DropClientIfConnected(client, "Server command overflow");
        return;
    }
    char* slot = client.reliableCommands[client.reliableSequence & (kMaxReliableCommands - 1)];
    Zk_strncpyz(slot, command, kMaxStringChars);
}
