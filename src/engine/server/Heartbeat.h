#pragma once

// Asks for a heartbeat to every master server at the next chance, so that the masters learn
// at once of a change such as the server becoming empty. Also the "heartbeat" command.
void SV_Heartbeat_f();

// How many times a heartbeat was asked for since the program started.
[[nodiscard]] int SV_HeartbeatRequests();
