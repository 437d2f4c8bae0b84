/*
 * Holds the record that outlives single maps and sizes its client slots and snapshot pool
 * together.
 */
#include "engine/server/records/ServerStatic.h"

#include <cassert>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/server/records/MaxClients.h"

serverStatic_t svs;

void SV_AllocateClients()
{
    // Read once so that slots and pool agree: 20 clients give 20 * 2048 = 40960 pool entries.
    const int count = SV_MaxClientsCvar().intValue;
    // Replaces the old slots, so pointers into them become invalid.
    svs.clients = std::vector<serverClient_t>(static_cast<size_t>(count));
    svs.numSnapshotEntities = count * kPoolEntitiesPerClient;
    svs.nextSnapshotEntities = 0;
    svs.snapshotEntities = std::vector<entityState_t>(static_cast<size_t>(svs.numSnapshotEntities));
    svs.initialized = true;
}

void SV_ClearServerStatic()
{
    svs = serverStatic_t {};
}

int SV_ClientNum(const serverClient_t& client)
{
    assert(&client >= svs.clients.data() && &client < svs.clients.data() + svs.clients.size()
        && "the client is not a slot of svs.clients");
    return static_cast<int>(&client - svs.clients.data());
}
