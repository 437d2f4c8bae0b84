#pragma once

#include <cstdint>
#include <vector>

#include "engine/network/NetFields.h"
#include "engine/server/records/ServerClient.h"

// The server's record that lives while the server runs, across maps. Main thread only.
struct serverStatic_t {
    bool initialized = false; // clients and snapshotEntities exist
    int32_t time = 0; // server time in milliseconds
    int32_t snapFlagServerBit = 0; // 0 or 4, toggled at every map start and restart
    std::vector<serverClient_t> clients; // sv_maxclients slots
    int32_t numSnapshotEntities = 0; // sv_maxclients * kPoolEntitiesPerClient
    int32_t nextSnapshotEntities = 0; // pool entries ever written
    std::vector<entityState_t> snapshotEntities;
    float serverLoad = -1.0f; // -1 until the server frame has measured it
    // Seconds spent inside and between server frames over the last complete window of frames.
    double lastBusySeconds = 0.0;
    double lastIdleSeconds = 0.0;
};

extern serverStatic_t svs;

// Allocates the slots and the snapshot-entity pool for sv_maxclients clients, all zeroed.
void SV_AllocateClients();

// Clears the record to zero, freeing the slots with their queues.
void SV_ClearServerStatic();

// The slot's client number: its index in svs.clients.
[[nodiscard]] int SV_ClientNum(const serverClient_t& client);
