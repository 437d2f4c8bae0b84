/*
 * Forwards client events to the game module through a shared table of callbacks, skipping a
 * callback that is null, so the calls work without a module.
 */
#include "engine/server/GameSeams.h"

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
