/*
 * Keeps the state and handlers shared with the event loop in two function-local statics, built on
 * first use, and checks whether the cgame may be sent a synchronous message.
 */
#include "engine/client/ClientSeams.h"

#include "engine/client/records/ClientRecords.h"
#include "engine/client/input/KeyStates.h"
#include "engine/core/errors/Errors.h"
#include "engine/vmhost/Channel.h"

namespace Client {

ClientState& State()
{
    static ClientState state;
    return state;
}

Handlers& GetHandlers()
{
    static Handlers handlers;
    return handlers;
}

void CheckCGameSyncAllowed(uint32_t id)
{
    IPC::Channel* channel = GetHandlers().cgameChannel;
    // With no channel registered the check passes, and the caller's handler decides.
    if (channel && !channel->CanSendSync())
        Sys::Drop("Attempting to send a SyncMessage while handling a Message or in VM toplevel with id: 0x%x", id);
}

void ResetForTests()
{
    State() = {};
    GetHandlers() = {};
    Static().inputOwners = 0;
    Game().usercmdInput = {};
    Keyboard::ResetKeyStatesForTests();
    Static().state = ConnState::Disconnected;
}

} // namespace Client
