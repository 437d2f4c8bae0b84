/*
 * Forwards client events and server frames to the game module through a global table of function
 * pointers. Each function tests its own pointer first, so an event that comes while the pointer is
 * null is lost, not kept for later. Arguments pass through unchanged.
 */
#include "engine/server/records/GameSeams.h"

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

void SV_GameClientCommand(int clientNum, const char* text)
{
    if (gameClientMessages.clientCommand)
        gameClientMessages.clientCommand(clientNum, text);
}

void SV_GameClientThink(int clientNum)
{
    if (gameClientMessages.clientThink)
        gameClientMessages.clientThink(clientNum);
}

void SV_GameRunFrame(int levelTime)
{
    if (gameClientMessages.runFrame)
        gameClientMessages.runFrame(levelTime);
}
