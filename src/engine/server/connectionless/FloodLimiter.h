#pragma once

#include "engine/network/NetAddress.h"

// Refuses status and information queries when one network neighbourhood (an IPv4 /24, an
// IPv6 /56) asked five times within two seconds, or when 48 neighbourhoods did, so that the
// server cannot be used to reflect traffic at a victim. LAN senders are never limited.
// Uses the server time (svs.time). The table lives as long as the program. Main thread only.

// True when the "getinfo" or "getstatus" query from that sender must be ignored. Only
// admitted queries are recorded.
[[nodiscard]] bool SV_CheckDRDoS(netAddress_t from);

// Empties the table and the times of the last log lines, as at program start.
void SV_ResetFloodLimiter();
