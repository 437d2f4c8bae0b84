#include "engine/server/records/GameData.h"

#include <cstddef>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/server/records/LevelState.h"
#include "engine/server/records/SharedEntity.h"
#include "engine/server/records/detail/SharedMemoryRead.h"
#include "engine/server/records/MaxClients.h"
#include "engine/vmhost/SharedMemory.h"

namespace {

// The server reads every field of its part of an entity record.
constexpr int32_t kMinGentitySize = static_cast<int32_t>(sizeof(sharedEntity));

int MaxClients()
{
    return SV_MaxClientsCvar().intValue;
}

[[noreturn]] void InvalidParameters()
{
    Sys::Drop("SV_LocateGameData: Invalid game data parameters");
}

} // namespace

void SV_LocateGameData(const IPC::SharedMemory& region, int32_t numEntities, int32_t entitySize, int32_t clientSize)
{
    if (numEntities < 0 || numEntities > kMaxGentities || entitySize < kMinGentitySize || entitySize % 4 != 0
        || clientSize < 0 || clientSize < levelState.gamePlayerStateSize)
        InvalidParameters();
    const int maxClients = MaxClients();
    // In 64 bits: the sizes are the module's, and 32-bit products of them would wrap.
    const uint64_t needed = static_cast<uint64_t>(entitySize) * kMaxGentities
        + static_cast<uint64_t>(clientSize) * static_cast<uint64_t>(maxClients > 0 ? maxClients : 0);
    if (!region.Base() || region.Size() < needed)
        Sys::Drop("SV_LocateGameData: Shared memory region too small");

    uint8_t* base = static_cast<uint8_t*>(region.Base());
    levelState.gameEntities = base;
    levelState.gentitySize = entitySize;
    levelState.numEntities = numEntities;
    levelState.gameClients = base + static_cast<ptrdiff_t>(entitySize) * kMaxGentities;
    levelState.gameClientSize = clientSize;
    levelState.gameClientCount = maxClients;
}

void SV_SetGamePlayerStateSize(int32_t playerStateSize)
{
    if (levelState.gameClients && levelState.gameClientSize < playerStateSize)
        InvalidParameters();
    levelState.gamePlayerStateSize = playerStateSize;
}

void SV_ClearGameData()
{
    levelState.gameEntities = nullptr;
    levelState.gentitySize = 0;
    levelState.numEntities = 0;
    levelState.gameClients = nullptr;
    levelState.gameClientSize = 0;
    levelState.gameClientCount = 0;
}

sharedEntity* SV_GentityNum(int number)
{
    if (number < 0 || number >= kMaxGentities || !levelState.gameEntities)
        Sys::Drop("SV_GentityNum: bad num %d", number);
    // The module's records may be larger than sharedEntity: step by the size it reported.
    return reinterpret_cast<sharedEntity*>(levelState.gameEntities + static_cast<ptrdiff_t>(number) * levelState.gentitySize);
}

playerState_t* SV_GameClientNum(int number)
{
    // Also held to the records the region was found to hold, should sv_maxclients have
    // grown since.
    if (number < 0 || number >= MaxClients() || number >= levelState.gameClientCount || !levelState.gameClients)
        Sys::Drop("SV_GameClientNum: bad num");
    return reinterpret_cast<playerState_t*>(levelState.gameClients + static_cast<ptrdiff_t>(number) * levelState.gameClientSize);
}

svEntity_t* SV_SvEntityForGentity(const sharedEntity* entity)
{
    if (!entity)
        Sys::Drop("SV_SvEntityForGentity: bad gEnt");
    // The module may change the number at any time: checked and used as read once.
    const int32_t number = ReadShared(entity->s.number);
    if (number < 0 || number >= kMaxGentities)
        Sys::Drop("SV_SvEntityForGentity: bad gEnt");
    return &levelState.svEntities[number];
}
