/*
 * Holds the setting for how open the server is and derives from it whether queries are answered;
 * the value is read on each call, so a change counts from the next query.
 */
#include "engine/server/clients/ServerAccess.h"

Cvar::Cvar<ServerPrivate> serverPrivate("server.private",
    "Controls how much the server advertises: 0 - Advertise everything, 1 - Don't advertise but reply to "
    "status queries, 2 - Don't reply to status queries but accept connections, 3 - Only accept LAN connections.",
    0, ServerPrivate::LanOnly);

bool SV_AnswersQueries()
{
    const ServerPrivate level = serverPrivate.Get();
    return level == ServerPrivate::AdvertiseEverything || level == ServerPrivate::NoAdvertising;
}
