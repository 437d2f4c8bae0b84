#include <algorithm>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/server/records/ClientDownloadState.h"
#include "engine/server/records/ServerClient.h"
#include "engine/server/snapshots/Snapshots.h"

namespace {

// A datagram never carries more than one fragment's worth, so larger messages cost no more
// per packet.
constexpr int kMaxChargedBytes = 1500;
// The UDP and IP headers charged on top of every payload.
constexpr int kPacketHeaderBytes = 48;
// The least sv_maxRate that limits anything.
constexpr int kLeastMaxRate = 1000;

} // namespace

int SV_RateMsec(const serverClient_t& client, int bytes)
{
    bytes = std::min(bytes, kMaxChargedBytes);
    LegacyCvar* maxRate = Cvar_Get("sv_maxRate", "0", 0);
    if (maxRate->intValue > 0 && maxRate->intValue < kLeastMaxRate)
        Cvar_Set("sv_maxRate", "1000");
    const int limit = SV_IsDownloading(client) ? Cvar_Get("sv_dl_maxRate", "42000", 0)->intValue : maxRate->intValue;
    int rate = client.rate;
    if (limit != 0 && rate > limit)
        rate = limit;
    // A client without a rate would divide by zero; it is charged as the slowest there is.
    rate = std::max(rate, 1);
    return (bytes * 1000 + kPacketHeaderBytes * 1000) / rate;
}
