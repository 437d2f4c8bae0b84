#pragma once

// What the server tells the game module about its clients and its frames. The sgame host
// fills these in when it starts the module; a member left null sends nothing.
struct GameClientMessages {
    void (*clientDisconnect)(int clientNum) = nullptr;
    void (*clientBegin)(int clientNum) = nullptr;
    void (*clientUserinfoChanged)(int clientNum) = nullptr;
    void (*clientCommand)(int clientNum, const char* text) = nullptr;
    void (*clientThink)(int clientNum) = nullptr;
    void (*runFrame)(int levelTime) = nullptr;
};

extern GameClientMessages gameClientMessages;

void SV_GameClientDisconnect(int clientNum);
void SV_GameClientBegin(int clientNum);
void SV_GameClientUserinfoChanged(int clientNum);
void SV_GameClientCommand(int clientNum, const char* text);
void SV_GameClientThink(int clientNum);
void SV_GameRunFrame(int levelTime);
