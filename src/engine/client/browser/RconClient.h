#pragma once

#include <cstddef>

#include "engine/core/cmd/CmdArgs.h"
#include "engine/network/NetAddress.h"

struct msg_t;
struct RconMessage;

// The remote console's client side: "rcon" sends a command to the connected server or to
// rcon.client.destination, in clear (level 0), encrypted (1) or encrypted with the
// server's challenge (2); "rconDiscover" asks the destination which level it wants.
// Main thread only; the list of requests that wait for their challenge has its own lock.

// A level-2 request waits this long for its challenge, and at most this many wait.
inline constexpr int kRconChallengeWaitMsec = 3000;
inline constexpr size_t kMaxPendingRcon = 16;

// The connected server's address, else rcon.client.destination resolved (port 27960 when
// it names none); an empty bot address, to which nothing is sent, when that fails.
[[nodiscard]] netAddress_t CL_RconDestination();

// Checks the request and sends its packet, or logs why it is unusable.
void CL_BuildRconMessage(const RconMessage& message);

// "challengeResponse" while not connecting: the challenge of a waiting level-2 request.
void CL_RconChallengeResponse(const netAddress_t& from, const Cmd::Args& args);
// "rconInfoResponse" of the destination; msg is read after its first line.
void CL_RconInfoResponse(const netAddress_t& from, msg_t& msg);

// Whether text from that host may be shown: an rcon request went to it lately.
[[nodiscard]] bool CL_RconAwaits(const netAddress_t& from);

// The number of level-2 requests still waiting; for tests.
[[nodiscard]] size_t CL_PendingRconCount();
// Forgets the waiting requests and the last destination.
void CL_ClearRconState();
