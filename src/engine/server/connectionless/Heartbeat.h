#pragma once

#include <string>

// Heartbeats: the short packet that tells a master server to ask this server for its details.
// Only a server with server.private 0 sends them. Main thread only.
//
// Heartbeat packet:  FF FF FF FF  "heartbeat " game name "\n"

// The game name of the heartbeats of a running server, and of the last one at shut-down,
// which makes the masters drop the server at once.
inline constexpr const char* kHeartbeatGameName = "Tallowmere";
inline constexpr const char* kHeartbeatDeadGameName = "Tallowmere-dead";

// Milliseconds of server time between two heartbeats to one master.
inline constexpr int kHeartbeatInterval = 300000;
// The port of a master whose name carries none.
inline constexpr int kMasterServerPort = 27950;

// Asks for a heartbeat to every master server at the next chance, so that the masters learn
// at once of a change such as the server becoming empty. Also the "heartbeat" command.
void SV_Heartbeat_f();

// How many times a heartbeat was asked for since the program started.
[[nodiscard]] int SV_HeartbeatRequests();

// Sends the heartbeats that are due, with the game name message, to every master whose name
// has resolved, in each family it resolved to. The server frame calls it every frame with
// kHeartbeatGameName; the shut-down calls SV_Heartbeat_f and then this with
// kHeartbeatDeadGameName. Withdraws the names instead while server.private is not 0.
void SV_MasterHeartbeat(const char* message);

// The game name of the last SV_MasterHeartbeat call, empty before the first.
[[nodiscard]] const std::string& SV_LastHeartbeatGame();
