#pragma once

#include <cstdint>
#include <string>

#include "engine/network/NetFields.h"
#include "engine/server/records/ServerLimits.h"

struct sharedEntity;

// The server's record of one entity number.
struct svEntity_t {
    entityState_t baseline; // the state at map start, sent in the gamestate
    int32_t snapshotCounter; // the frame build that last added the entity
};

enum class serverState_t : int32_t {
    SS_DEAD = 0, // no map
    SS_LOADING = 1,
    SS_GAME = 2, // running
};

// The server's record of the current map. Main thread only.
struct levelState_t {
    serverState_t state = serverState_t::SS_DEAD;
    bool restarting = false; // a map restart is in progress
    int32_t serverId = 0; // changes at every map start and restart
    int32_t restartedServerId = 0; // given at the last map start
    int32_t snapshotCounter = 0;
    int32_t timeResidual = 0; // milliseconds not yet played

    std::string configstrings[kMaxConfigstrings];
    bool configstringModified[kMaxConfigstrings] {};

    svEntity_t svEntities[kMaxGentities] {};

    // Where the game module's entities and player states lie in the memory it shares.
    uint8_t* gameEntities = nullptr;
    int32_t gentitySize = 0;
    int32_t numEntities = 0;
    uint8_t* gameClients = nullptr;
    int32_t gameClientSize = 0;
    int32_t gameClientCount = 0; // client records the located region holds
    // Of the netcode table the running module reported; 0 until it has.
    int32_t gamePlayerStateSize = 0;

    const char* entityParsePoint = nullptr; // in the map's entity text
    int32_t time = 0; // level time in milliseconds
};

// Large (the entity records): lives in static storage, never on the stack.
extern levelState_t levelState;

// Frees the configstrings and clears the whole record to zero.
void SV_ClearServer();
