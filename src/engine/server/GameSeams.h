#pragma once

// What the server tells the game module about its clients. The sgame host fills these in
// when it starts the module; a member left null sends nothing.
struct GameClientMessages {
    void (*clientDisconnect)(int clientNum) = nullptr;
    void (*clientBegin)(int clientNum) = nullptr;
    void (*clientUserinfoChanged)(int clientNum) = nullptr;
};

extern GameClientMessages gameClientMessages;

void SV_GameClientDisconnect(int clientNum);
void SV_GameClientBegin(int clientNum);
void SV_GameClientUserinfoChanged(int clientNum);
