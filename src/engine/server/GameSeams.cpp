#include "engine/server/GameSeams.h"

#include <cstddef>

#include "engine/core/errors/Errors.h"
#include "engine/network/NetFields.h"
#include "engine/server/LevelState.h"

GameClientMessages gameClientMessages;

void SV_GameClientDisconnect(int clientNum)
{
    if (gameClientMessages.clientDisconnect)
        gameClientMessages.clientDisconnect(clientNum);
}

void SV_GameClientBegin(int clientNum)
{
    if (gameClientMessages.clientBegin)
        gameClientMessages.clientBegin(clientNum);
}

void SV_GameClientUserinfoChanged(int clientNum)
{
    if (gameClientMessages.clientUserinfoChanged)
        gameClientMessages.clientUserinfoChanged(clientNum);
}

sharedEntity* SV_GentityNum(int number)
{
    if (number < 0 || number >= kMaxGentities || !levelState.gameEntities)
        Sys::Drop("SV_GentityNum: bad num %d", number);
    // The module's records may be larger than sharedEntity: step by the size it reported.
    return reinterpret_cast<sharedEntity*>(levelState.gameEntities + static_cast<ptrdiff_t>(number) * levelState.gentitySize);
}
