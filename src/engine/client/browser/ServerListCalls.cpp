/*
 * Serves the cgame's calls on the state held by Client::Browser(): the two server lists, the ping
 * slots and the status slots. Pinging and status requests do not block; the module repeats the
 * call and each call does one step. A ping step first moves finished pings from their slots into
 * the lists, then sends what the spacing and the free slots allow. A status call sends a request
 * or hands out the text that has arrived since.
 */
#include "engine/client/browser/ServerListCalls.h"

#include <algorithm>
#include <span>

#include "engine/client/browser/ServerBrowser.h"
#include "engine/client/browser/ServerBrowserCvars.h"
#include "engine/core/string/Format.h"
#include "engine/core/string/InfoString.h"
#include "engine/network/NetAddress.h"

namespace {

using Client::PingSlot;
using Client::PingStatus;
using Client::ServerRecord;

// The record of a valid source and index, else null.
ServerRecord* Record(int32_t source, int32_t index)
{
    std::vector<ServerRecord>* list = Client::ServerList(source);
    // A negative index becomes a huge unsigned number, so -1 fails the same test as an index past
    // the end. The limit is the size of the list, not the count in use, so unused records can be
    // reached too.
    if (!list || static_cast<uint32_t>(index) >= list->size())
        return nullptr;
    return &(*list)[static_cast<size_t>(index)];
}

// At most maxLength - 1 characters: the module's buffer holds maxLength bytes.
std::string CutForModule(const std::string& text, int32_t maxLength)
{
    // With maxLength 0 the subtraction below would wrap to the largest size_t and return the whole
    // text.
    if (maxLength < 1)
        return {};
    return text.substr(0, static_cast<size_t>(maxLength) - 1);
}

// The entries in use of the list: the pinging must not touch records that hold no server.
size_t UsedEntries(int32_t source)
{
    // The count is -1 while a master request is out; this makes it 0, so nothing is pinged then.
    const int32_t count = CL_ServerListCount(source);
    return static_cast<size_t>(std::max(count, 0));
}

int PingSlotsInUse()
{
    const auto& pings = Client::Browser().pings;
    return static_cast<int>(
        std::count_if(pings.begin(), pings.end(), [](const PingSlot& slot) { return slot.address.port != 0; }));
}

bool HasPingSlot(const netAddress_t& address)
{
    const auto& pings = Client::Browser().pings;
    // Freeing a slot clears only the port and leaves the rest of the old address, hence the test
    // before the comparison.
    return std::any_of(pings.begin(), pings.end(),
        [&](const PingSlot& slot) { return slot.address.port != 0 && NET_CompareAdr(slot.address, address); });
}

// Hands what the outstanding pings learnt to the lists and frees the finished slots.
void CollectPings()
{
    const int now = Client::BrowserMilliseconds();
    for (PingSlot& slot : Client::Browser().pings) {
        if (slot.address.port == 0)
            continue;
        // The time stays negative until the answer comes. With a start of 1000 and cl_maxPing 800,
        // an unanswered ping still waits at 1800 and times out at 1801.
        if (slot.time >= 0) {
            CL_SetServerInfoByAddress(slot.address, slot.info.c_str(), PingStatus::Complete, slot.time);
        } else if (now - slot.start <= Client::cvar_maxPing.Get()) {
            CL_SetServerInfoByAddress(slot.address, slot.info.c_str(), PingStatus::Waiting, 0);
            continue;
        } else {
            CL_SetServerInfoByAddress(slot.address, slot.info.c_str(), PingStatus::TimedOut, 0);
        }
        // Reached by answered and timed-out pings only, and after the lists were updated, because
        // that update needs the whole address.
        slot.address.port = 0;
    }
}

} // namespace

int32_t CL_ServerListCount(int32_t source)
{
    if (source == static_cast<int32_t>(Client::ServerSource::Local))
        return Client::Browser().localCount;
    if (source == static_cast<int32_t>(Client::ServerSource::Global))
        return Client::Browser().globalCount;
    return 0;
}

std::string CL_ServerListInfo(int32_t source, int32_t index, int32_t maxLength)
{
    const ServerRecord* server = Record(source, index);
    if (!server)
        return {};
    // Zeroed because the keys are appended to what the buffer holds, which has to start as an
    // empty string.
    char info[MAX_INFO_STRING] {};
    const auto set = [&](const char* key, const std::string& value) { Info_SetValueForKey(info, key, value.c_str(), false); };
    const auto number = [&](const char* key, int32_t value) { set(key, Str::Format("%i", value)); };
    set("hostname", server->hostName);
    number("serverload", server->load);
    set("mapname", server->mapName);
    set("label", server->label);
    number("clients", server->clients);
    number("bots", server->bots);
    number("sv_maxclients", server->maxClients);
    number("ping", server->ping);
    number("minping", server->minPing);
    number("maxping", server->maxPing);
    set("game", server->game);
    set("nettype", Str::Format("%d", server->netType));
    set("addr", NET_AddressToString(server->address, true));
    number("needpass", server->needPassword);
    set("gamename", server->gameName);
    // The cut ignores key boundaries: a maxLength of 10 leaves just "\hostname".
    return CutForModule(info, maxLength);
}

int32_t CL_ServerListPing(int32_t source, int32_t index)
{
    const ServerRecord* server = Record(source, index);
    return server ? server->ping : -1;
}

void CL_MarkServerVisible(int32_t source, int32_t index, bool visible)
{
    std::vector<ServerRecord>* list = Client::ServerList(source);
    if (!list)
        return;
    // Must come before the look-up, since Record rejects -1. It also marks records beyond the
    // count in use, so servers that fill them later are covered.
    if (index == -1) {
        for (ServerRecord& server : *list)
            server.visible = visible;
    } else if (ServerRecord* server = Record(source, index)) {
        server->visible = visible;
    }
}

bool CL_ServerListVisible(int32_t source, int32_t index)
{
    const ServerRecord* server = Record(source, index);
    return server && server->visible;
}

bool CL_UpdateVisiblePings(int32_t source)
{
    std::vector<ServerRecord>* list = Client::ServerList(source);
    if (!list)
        return false;
    Client::ServerBrowser& browser = Client::Browser();
    browser.pingUpdateSource = static_cast<Client::ServerSource>(source);
    // Comes first so that slots finished by now can be used again in this step and the statuses
    // tested below are current.
    CollectPings();
    int inUse = PingSlotsInUse();
    // Taking another slot now would evict a ping that is still waiting for its answer.
    if (inUse == Client::kMaxPings)
        return true;

    // The size limit matters because first() must not be asked for more elements than the span
    // has.
    const auto entries = std::span(*list).first(std::min(UsedEntries(source), list->size()));
    const auto wanted = [](const ServerRecord& server) { return server.visible && server.pingStatus != PingStatus::Complete; };
    // Finds the round to work on, the lowest number of attempts among the wanted servers: attempts
    // of 1, 0 and 2 give round 0. If it stays 3, there is nobody left to ping.
    int level = 3;
    for (const ServerRecord& server : entries) {
        if (wanted(server))
            level = std::min(level, server.pingAttempts);
    }
    const Cvar::Range<Cvar::Cvar<int>>* spacings[] = {
        &Client::cvar_pingSpacing, &Client::cvar_pingSpacingRetry1, &Client::cvar_pingSpacingRetry2 };
    int spacing = -1;
    // A spacing of -1 skips its round. With one attempt made, cl_pingSpacingRetry1 at -1 and
    // cl_pingSpacingRetry2 at 125, the level goes from 1 to 2 and the spacing is 125.
    for (; level < 3; ++level) {
        spacing = spacings[level]->Get();
        if (spacing >= 0)
            break;
    }
    if (level >= 3)
        return inUse > 0;
    // True even when no ping is out, because a wanted server is still to be asked.
    if (Client::BrowserMilliseconds() < browser.lastPingSendTime + spacing)
        return true;

    for (ServerRecord& server : entries) {
        // Passes over servers already asked in this round, and addresses whose ping is still out,
        // so that one address does not take two slots.
        if (!wanted(server) || server.pingAttempts > level || HasPingSlot(server.address))
            continue;
        PingSlot& slot = CL_TakePingSlot();
        CL_SendPing(slot, server.address);
        browser.lastPingSendTime = slot.start;
        // Set from the level rather than incremented, so that a skipped round counts as done: a
        // server with one attempt pinged at level 2 gets 3.
        server.pingAttempts = level + 1;
        if (++inUse == Client::kMaxPings)
            return true;
        // With spacing 0 the loop goes on and sends the whole round, as far as slots last.
        if (spacing > 0)
            break;
    }
    return inUse > 0;
}

void CL_ResetServerPings(int32_t source)
{
    std::vector<ServerRecord>* list = Client::ServerList(source);
    if (!list)
        return;
    for (ServerRecord& server : *list) {
        server.pingStatus = PingStatus::Waiting;
        server.ping = -1;
        // Starts again at the first round. Ping slots are left alone, so an answer to an earlier
        // ping still reaches the list.
        server.pingAttempts = 0;
    }
}

std::pair<std::string, bool> CL_ServerStatusText(const std::string& address, int32_t maxLength)
{
    netAddress_t server;
    if (NET_StringToAdr(address.c_str(), server, Net::AddressFamily::Any) == Net::kStringToAdrFailed)
        return { {}, false };
    Client::ServerStatusSlot& slot = CL_GetServerStatus(server);
    const int now = Client::BrowserMilliseconds();
    // The slot returned may belong to another server; only a matching address means that this
    // server was asked before.
    if (NET_CompareAdr(slot.address, server)) {
        if (!slot.pending) {
            // Marks the slot as free for another server. The text stays, so asking again for the
            // same address can deliver it again.
            slot.retrieved = true;
            slot.startTime = 0;
            return { CutForModule(slot.text, maxLength), true };
        }
        if (slot.startTime < now - Client::cvar_serverStatusResendTime.Get())
            CL_RequestServerStatus(slot, server, false);
        return { {}, false };
    }
    // Otherwise the slot still holds a result that nobody has fetched, so nothing is sent and the
    // module has to call again.
    if (slot.retrieved)
        CL_RequestServerStatus(slot, server, false);
    return { {}, false };
}

void CL_ResetServerStatusRequests()
{
    for (Client::ServerStatusSlot& slot : Client::Browser().statuses) {
        slot.address.port = 0;
        slot.retrieved = true;
    }
}
