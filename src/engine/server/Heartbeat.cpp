#include "engine/server/Heartbeat.h"

namespace {

int heartbeatRequests = 0;

} // namespace

void SV_Heartbeat_f()
{
    // FIXME: make every master record's next heartbeat due once the master records exist.
    ++heartbeatRequests;
}

int SV_HeartbeatRequests()
{
    return heartbeatRequests;
}
