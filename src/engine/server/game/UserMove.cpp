/*
 * Reads a client's move message: a count, then that many user commands, each coded against the one
 * before and the first against an all-zero command. The whole batch is decoded before anything
 * runs, since entering the world takes the first command and the test for stale ones needs the
 * time of the last. Commands that pass are stored in lastUsercmd and run in order, one think call
 * each.
 */
#include <algorithm>
#include <array>

#include "engine/core/log/Log.h"
#include "engine/network/Message.h"
#include "engine/server/game/ClientMessages.h"
#include "engine/server/clients/ClientStates.h"
#include "engine/server/records/GameSeams.h"
#include "engine/server/records/ServerStatic.h"
#include "engine/network/protocol/UserCommand.h"

namespace {

constexpr int kMaxPacketUserCommands = 32;

// A movement of -128 would not mirror: it is taken as -127.
int8_t ReadMovement(msg_t& msg, int8_t old)
{
    // The cast makes the 8 bits signed: a result of 200 becomes -56.
    const auto value = static_cast<int8_t>(MSG_ReadDelta(&msg, old, 8));
    return value == -128 ? int8_t {-127} : value;
}

uint8_t ReadByteDelta(msg_t& msg, uint8_t old)
{
    return static_cast<uint8_t>(MSG_ReadDelta(&msg, old, 8));
}

// One command against the one before it.
userCommand_t ReadDeltaUserCommand(msg_t& msg, const userCommand_t& from)
{
    userCommand_t to = from;
    // One bit selects a step of 0 to 255 from the previous time or a full 32-bit time: 1000 with a
    // step of 50 gives 1050.
    if (MSG_ReadBits(&msg, 1))
        to.serverTime = from.serverTime + MSG_ReadBits(&msg, 8);
    else
        to.serverTime = MSG_ReadBits(&msg, 32);
    // A clear bit means that only the time changed, and the rest stays as copied.
    if (!MSG_ReadBits(&msg, 1))
        return to;
    for (int i = 0; i < 3; ++i)
        to.angles[i] = MSG_ReadDelta(&msg, from.angles[i], 16);
    to.forwardmove = ReadMovement(msg, from.forwardmove);
    to.rightmove = ReadMovement(msg, from.rightmove);
    to.upmove = ReadMovement(msg, from.upmove);
    to.buttons[0] = ReadByteDelta(msg, from.buttons[0]);
    to.buttons[1] = ReadByteDelta(msg, from.buttons[1]);
    to.userCmdValue = ReadByteDelta(msg, from.userCmdValue);
    to.userCmdValue2 = ReadByteDelta(msg, from.userCmdValue2);
    to.doubleTap = static_cast<uint8_t>(MSG_ReadDelta(&msg, from.doubleTap, 3) & 7);
    return to;
}

} // namespace

void SV_UserMove(serverClient_t& client, msg_t& msg, bool delta)
{
    client.deltaMessage = delta ? client.messageAcknowledge : -1;
    const int count = MSG_ReadByte(&msg);
    // The count must lie between 1 and 32: the first and last commands are read below, and the
    // array holds no more.
    if (count < 1) {
        Log::DefaultLogger().Notice("cmdCount < 1");
        return;
    }
    if (count > kMaxPacketUserCommands) {
        Log::DefaultLogger().Notice("cmdCount > MAX_PACKET_USERCMDS");
        return;
    }
    std::array<userCommand_t, kMaxPacketUserCommands> commands;
    userCommand_t previous {};
    for (int i = 0; i < count; ++i)
        previous = commands[static_cast<size_t>(i)] = ReadDeltaUserCommand(msg, previous);

    // For the ping: the time the client confirmed that message.
    client.frames[client.messageAcknowledge % kPacketBackup].messageAcked = svs.time;

    // A move after the gamestate means the client has it and is ready for the world.
    if (client.state == clientState_t::CS_PRIMED)
        SV_ClientEnterWorld(client, commands[0]);
    // A client that was primed gets past this only if SV_ClientEnterWorld made it active.
    if (client.state != clientState_t::CS_ACTIVE) {
        client.deltaMessage = -1;
        return;
    }

    // If 150 was the last time run, a packet with times 100, 900, 200 runs only 200: 100 is old,
    // and 900 lies beyond the packet's last time.
    const int32_t lastTime = commands[static_cast<size_t>(count - 1)].serverTime;
    const int clientNum = SV_ClientNum(client);
    for (int i = 0; i < count; ++i) {
        const userCommand_t& command = commands[static_cast<size_t>(i)];
        // Clients repeat their recent commands against loss: those already run are skipped.
        if (command.serverTime > lastTime || command.serverTime <= client.lastUsercmd.serverTime)
            continue;
        client.lastUsercmd = command;
        // Tested for each command, because an earlier think may have ended the client's active
        // state.
        if (client.state == clientState_t::CS_ACTIVE)
            SV_GameClientThink(clientNum);
    }
}
