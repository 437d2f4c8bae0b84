/*
 * Stores a client's userinfo text and derives the slot's name, rate and snapshot interval from it.
 * SV_SetUserinfo refreshes the name alone, while SV_UserinfoChanged derives all three and adds the
 * address to the text. An update from the client stores the text, derives the fields and then
 * tells the game module, in that order. Numbers in the text come from the client, so they are
 * brought into range before use.
 */
#include "engine/server/clients/Userinfo.h"

#include <algorithm>
#include <cstdlib>

#include "engine/core/cvar/Cvar.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/string/CString.h"
#include "engine/core/string/InfoString.h"
#include "engine/network/NetAddress.h"
#include "engine/server/records/GameSeams.h"
#include "engine/server/clients/ServerAccess.h"
#include "engine/server/records/ServerStatic.h"

namespace {

constexpr int kLanForcedRate = 99999;
constexpr int kDefaultRate = 5000;
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 90000;
constexpr int kDefaultSnapshotMsec = 50;
constexpr int kNoSnapshotsMsec = 1000;

// A decimal number of a client's text; out-of-range numbers saturate instead of overflowing,
// text that is no number gives 0.
long ParseClientNumber(const char* text)
{
    return std::strtol(text, nullptr, 10);
}

// Game frames per second as the frame runs them: an operator may set sv_fps below 1, which
// the next frame turns into 10. A userinfo change can come before that frame.
int EffectiveServerFps()
{
    const float fps = Cvar_VariableValue("sv_fps");
    // Values below 1 are replaced before the cast, which would turn 0.5 into 0 and make
    // SnapshotMsecOf divide by zero.
    return fps < 1.0f ? 10 : static_cast<int>(fps);
}

int RateOf(const serverClient_t& client)
{
    // The forced rate returns before the clamp and lies above kMaxRate.
    if (NET_IsLANAddress(client.netchan.remoteAddress) && serverPrivate.Get() == ServerPrivate::LanOnly
        && Cvar_VariableValue("sv_lanForceRate") == 1.0f)
        return kLanForcedRate;
    const char* rate = Info_ValueForKey(client.userinfo, "rate");
    if (!*rate)
        return kDefaultRate;
    // Clamped as long, before the narrowing to int, so a huge number cannot wrap. A rate of "500"
    // or "abc" gives 1000; only a missing or empty one gives the default.
    return static_cast<int>(std::clamp(ParseClientNumber(rate), long { kMinRate }, long { kMaxRate }));
}

int SnapshotMsecOf(const serverClient_t& client)
{
    const char* snaps = Info_ValueForKey(client.userinfo, "snaps");
    if (!*snaps)
        return kDefaultSnapshotMsec;
    const long value = ParseClientNumber(snaps);
    if (value <= 0)
        return kNoSnapshotsMsec;
    // Nobody gets more snapshots than there are game frames. With sv_fps at 40, snaps 20 gives
    // 1000 / 20 = 50 ms, and snaps 100 is held to 40 and gives 25 ms.
    return 1000 / static_cast<int>(std::min(value, long { EffectiveServerFps() }));
}

} // namespace

void SV_SetUserinfo(int clientNum, const char* text)
{
    if (clientNum < 0 || clientNum >= static_cast<int>(svs.clients.size()))
        Sys::Drop("SV_SetUserinfo: bad index %i", clientNum);
    serverClient_t& client = svs.clients[static_cast<size_t>(clientNum)];
    // A null text counts as an empty one, which also empties the name below.
    Zk_strncpyz(client.userinfo, text ? text : "", sizeof(client.userinfo));
    Zk_strncpyz(client.name, Info_ValueForKey(client.userinfo, "name"), sizeof(client.name));
}

void SV_UserinfoChanged(serverClient_t& client)
{
    Zk_strncpyz(client.name, Info_ValueForKey(client.userinfo, "name"), sizeof(client.name));
    client.rate = RateOf(client);
    client.snapshotMsec = SnapshotMsecOf(client);
    // Written after the client's text is in place, so the address the server sees replaces an "ip"
    // sent by the client.
    Info_SetValueForKey(client.userinfo, "ip", NET_AdrToString(client.netchan.remoteAddress), false);
}

void SV_UpdateUserinfo_f(serverClient_t& client, const Cmd::Args& args)
{
    // Without an argument the old userinfo stays and the module is not told.
    if (args.Argc() < 2)
        return;
    Zk_strncpyz(client.userinfo, args.Argv(1).c_str(), sizeof(client.userinfo));
    SV_UserinfoChanged(client);
    SV_GameClientUserinfoChanged(SV_ClientNum(client));
}
