/*
 * Keeps numbered client commands in a fixed ring until the server acknowledges them. Two counters
 * in the connection record bound the pending range, and a sequence's low eight bits pick its slot.
 */
#include "engine/client/records/ReliableCommands.h"

#include <cctype>

#include "engine/client/records/ClientRecords.h"
#include "engine/core/errors/Errors.h"

void CL_QueueReliableCommand(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || std::iscntrl(static_cast<unsigned char>(text.front()))))
        text.remove_prefix(1);
    if (text.empty())
        return;
    Client::ClientConnectionState& clc = Client::Connection();
    // With 256 pending, the next sequence would land on the slot of the oldest unacknowledged one,
    // so the check comes before the counter moves.
    if (clc.lastQueuedCommand - clc.lastAckedCommand >= Client::kCommandRingSize)
        Sys::Drop("Client command overflow");
    ++clc.lastQueuedCommand;
    clc.commandRing[clc.lastQueuedCommand & (Client::kCommandRingSize - 1)]
        = text.substr(0, Client::kMaxCommandChars);
}

std::vector<std::string> CL_PendingReliableCommands()
{
    // Empty when the two counters are equal.
    const Client::ClientConnectionState& clc = Client::Connection();
    std::vector<std::string> pending;
    for (int32_t sequence = clc.lastAckedCommand + 1; sequence <= clc.lastQueuedCommand; ++sequence)
        pending.push_back(clc.commandRing[sequence & (Client::kCommandRingSize - 1)]);
    return pending;
}

void CL_ClearReliableCommands()
{
    Client::ClientConnectionState& clc = Client::Connection();
    clc.lastQueuedCommand = 0;
    clc.lastAckedCommand = 0;
    clc.commandRing.assign(Client::kCommandRingSize, {});
}
