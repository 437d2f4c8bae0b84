#pragma once

#include "engine/network/NetAddress.h"

// Refuses the connectionless replies that are larger than their requests (status and
// information queries first) when one network neighbourhood (an IPv4 /24, an IPv6 /56) asked
// five times within two seconds, or when 48 neighbourhoods did, so that the server cannot be
// used to reflect traffic at a victim. LAN senders are never limited.
// Uses the server time (svs.time). The table lives as long as the program. Main thread only.

// True when the connectionless request from that sender must go unanswered: asked for every
// reply that is larger than its request ("getinfo", "getstatus", "getchallenge", "rconinfo",
// a refused "connect"). Only admitted requests are recorded.
[[nodiscard]] bool SV_CheckDRDoS(netAddress_t from);

// Empties the table and the times of the last log lines, as at program start.
void SV_ResetFloodLimiter();
