/*
 * Keeps the single consumer record through which input reaches the cgame, and drops when its
 * channel exists but cannot send synchronously.
 */
#include "engine/client/input/CGameInput.h"

#include "engine/core/errors/Errors.h"
#include "engine/vmhost/Channel.h"

namespace Client {

CGameInputConsumer& CGameInput()
{
    static CGameInputConsumer consumer;
    return consumer;
}

void CheckCGameSyncAllowed(uint32_t id)
{
    IPC::Channel* channel = CGameInput().channel;
    if (channel && !channel->CanSendSync())
        Sys::Drop("Attempting to send a SyncMessage while handling a Message or in VM toplevel with id: 0x%x", id);
}

} // namespace Client
