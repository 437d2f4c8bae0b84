#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/core/string/InfoString.h"
#include "engine/network/NetChannel.h"
#include "engine/server/records/ClientDownloadState.h"
#include "engine/server/records/ClientSnapshot.h"
#include "engine/server/records/ServerLimits.h"
#include "engine/network/protocol/UserCommand.h"

struct sharedEntity;

// The states of a client slot, in the order a connection goes through them.
enum class clientState_t : int32_t {
    CS_FREE = 0, // slot free
    CS_ZOMBIE = 1, // dropped: delivers the last commands, then waits sv_zombietime seconds
    CS_CONNECTED = 2, // accepted, no gamestate yet
    CS_PRIMED = 3, // gamestate sent, waiting for the first move after it
    CS_ACTIVE = 4, // in the world
};

// "CS_FREE" and so on, as the state-change messages name the states.
[[nodiscard]] const char* ClientStateName(clientState_t state);

// One client slot of the server: a player over the network or the loopback, or a bot of the
// game module (its channel's address type is Bot). The slot's index in svs.clients is its
// client number.
struct serverClient_t {
    clientState_t state = clientState_t::CS_FREE;
    char userinfo[MAX_INFO_STRING] {};

    // Command n is in slot n mod kMaxReliableCommands.
    char reliableCommands[kMaxReliableCommands][kMaxStringChars] {};
    int32_t reliableSequence = 0; // last command queued
    int32_t reliableAcknowledge = 0; // last command the client confirmed
    int32_t reliableSent = 0; // last command written into a message
    int32_t messageAcknowledge = 0; // last server message the client confirmed

    int32_t gamestateMessageNum = 0; // -1 before a gamestate was sent
    userCommand_t lastUsercmd {};
    int32_t lastClientCommand = 0;
    char lastClientCommandString[kMaxStringChars] {};
    sharedEntity* gentity = nullptr; // set when the client enters the world
    char name[kMaxNameLength] {};

    clientDownload_t download {};

    int32_t deltaMessage = 0; // -1: the next snapshot is full
    int32_t nextReliableTime = 0;
    int32_t lastPacketTime = 0;
    int32_t lastConnectTime = 0;
    int32_t nextSnapshotTime = 0;
    bool rateDelayed = false;
    int32_t timeoutCount = 0;
    clientSnapshot_t frames[kPacketBackup] {};
    int32_t ping = 0; // 999 when not measured
    int32_t rate = 0; // bytes per second
    int32_t snapshotMsec = 0; // least milliseconds between two messages

    netChannel_t netchan {};
    // Whole messages waiting until the channel has sent the fragments of an earlier one.
    std::deque<std::vector<uint8_t>> messageQueue;
    std::string publicKey; // at most kMaxPublicKeyLength characters
};
