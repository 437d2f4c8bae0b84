#pragma once

#include <string>
#include <string_view>

#include "engine/core/cmd/CmdArgs.h"
#include "engine/network/NetAddress.h"
#include "engine/network/protocol/ProtocolVersion.h"

struct msg_t;

// The server's answers to out-of-band packets: status and information queries, challenges,
// connection requests and pings. Main thread only.

// Answers one out-of-band packet (the marker included) from that sender. A "connect"
// packet is decompressed in place first. Malformed and unknown requests get no reply.
void SV_ConnectionlessPacket(const netAddress_t& from, msg_t& msg);

// The reply texts, without the marker. args is the tokenised request. An information
// request's challenge is remembered when it comes from a master server.
[[nodiscard]] std::string SV_InfoResponse(const netAddress_t& from, const Cmd::Args& args);
[[nodiscard]] std::string SV_StatusResponse(const Cmd::Args& args);
[[nodiscard]] std::string SV_RconInfoResponse();
