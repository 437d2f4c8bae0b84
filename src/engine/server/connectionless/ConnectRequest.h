#pragma once

#include <optional>
#include <string>

#include "engine/core/cmd/CmdArgs.h"
#include "engine/network/NetAddress.h"

// Connection requests: the out-of-band "connect" packet that turns into an occupied client
// slot. Main thread only.

// The game module's verdict on a joining client: nothing to accept, else the reason shown
// to the player. The sgame host sets it when it starts the module; while it is null every
// client is accepted.
using GameClientConnectFunction = std::optional<std::string> (*)(int clientNum, bool firstTime, bool isBot);
extern GameClientConnectFunction gameClientConnect;

// The slots that sv_maxclients opens, within those allocated.
[[nodiscard]] int SV_OpenSlots();

// sv_privateClients: the slots from 0 on that only sv_privatePassword opens.
[[nodiscard]] int SV_PrivateClients();

// Checks the protocol, the reconnect interval and the challenge, finds a slot, prepares it
// and asks the game module; answers "connectResponse" or a "print\n" refusal. args is the
// decompressed request line: "connect" and the userinfo.
void SVC_DirectConnect(const netAddress_t& from, const Cmd::Args& args);
