#pragma once

#include <string>
#include <string_view>

// Asks for a heartbeat to every master server at the next chance, so that the masters learn
// at once of a change such as the server becoming empty. Also the "heartbeat" command.
void SV_Heartbeat_f();

// How many times a heartbeat was asked for since the program started.
[[nodiscard]] int SV_HeartbeatRequests();

// Sends the heartbeats that are due, naming the game: the product name while the server
// runs, the product name and "-dead" when it shuts down.
void SV_MasterHeartbeat(std::string_view gameName);

// The game name of the last heartbeat sent, empty before the first.
[[nodiscard]] const std::string& SV_LastHeartbeatGame();
