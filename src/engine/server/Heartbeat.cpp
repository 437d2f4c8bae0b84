#include "engine/server/Heartbeat.h"

namespace {

int heartbeatRequests = 0;
std::string lastHeartbeatGame;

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

void SV_MasterHeartbeat(std::string_view gameName)
{
    // FIXME: send to the resolved masters whose heartbeat is due once the master records exist.
    lastHeartbeatGame = gameName;
}

const std::string& SV_LastHeartbeatGame()
{
    return lastHeartbeatGame;
}
