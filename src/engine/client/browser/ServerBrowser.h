#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/network/NetAddress.h"

struct msg_t;

// The server browser: the local and global server lists that the master servers and the
// local scan fill, the outstanding pings and the server-status requests. Everything here is
// main thread only.
namespace Client {

inline constexpr int kMaxLocalServers = 128;
inline constexpr int kMaxGlobalServers = 4096;
inline constexpr int kMaxServerLinks = 4096;
inline constexpr int kMaxPings = 16;
inline constexpr int kMaxServerStatusRequests = 16;
// Entries taken from one master packet.
inline constexpr int kMaxServersPerPacket = 256;
// The text fields of a server record hold at most this many characters.
inline constexpr size_t kMaxServerField = 127;
inline constexpr size_t kMaxServerLabel = 31;
inline constexpr size_t kMaxInfoChars = 1023;
inline constexpr size_t kMaxStatusChars = 8191;

enum class ServerSource : int32_t { Local = 0, Global = 1 };

enum class PingStatus : int32_t { Waiting = 0, Complete = 1, TimedOut = 2 };

struct ServerRecord {
    netAddress_t address {};
    std::string hostName;
    int32_t load = 0;
    std::string mapName;
    std::string game;
    std::string label;
    int32_t netType = 0;
    int32_t clients = 0;
    int32_t bots = 0;
    int32_t maxClients = 0;
    int32_t minPing = 0;
    int32_t maxPing = 0;
    PingStatus pingStatus = PingStatus::Waiting;
    // -1 until measured.
    int32_t ping = -1;
    // Ping rounds already sent, 0 to 3.
    int32_t pingAttempts = 0;
    // Wanted by the cgame; kept across a local rescan.
    bool visible = false;
    int32_t needPassword = 0;
    std::string gameName;
};

// A slot is free while its address port is 0.
struct PingSlot {
    netAddress_t address {};
    int32_t start = 0;
    // -1 while waiting.
    int32_t time = -1;
    std::string challenge;
    std::string info;
};

struct ServerStatusSlot {
    std::string text;
    netAddress_t address {};
    int32_t time = 0;
    int32_t startTime = 0;
    bool pending = false;
    bool print = false;
    bool retrieved = false;
};

// The key under which an address stands in the index of the global list: family, bytes and
// port, so that a master's packet of entries is checked against thousands of stored servers
// without a scan of the list per entry.
struct ServerKey {
    std::array<uint8_t, 16> bytes {};
    uint16_t port = 0;
    bool ip6 = false;
    bool operator==(const ServerKey&) const = default;
};

struct ServerKeyHash {
    size_t operator()(const ServerKey& key) const;
};

struct ServerBrowser {
    std::vector<ServerRecord> localServers = std::vector<ServerRecord>(kMaxLocalServers);
    int32_t localCount = 0;
    std::vector<ServerRecord> globalServers = std::vector<ServerRecord>(kMaxGlobalServers);
    // -1 while a master request is out and nothing has arrived.
    int32_t globalCount = 0;
    std::vector<netAddress_t> serverLinks;
    // Of the current master response; 0 while none was announced.
    int32_t announcedPackets = 0;
    ServerSource pingUpdateSource = ServerSource::Local;
    int32_t lastPingSendTime = -99999;
    std::array<PingSlot, kMaxPings> pings {};
    std::array<ServerStatusSlot, kMaxServerStatusRequests> statuses {};
    // The masters the last "globalservers" asked: the only hosts whose lists are taken.
    std::vector<netAddress_t> askedMasters;
    // Addresses of globalServers[0, globalCount), IPv4 and IPv6 halves of dual entries apart.
    std::unordered_set<ServerKey, ServerKeyHash> globalIndex;
};

ServerBrowser& Browser();

// The list of a source; null for any other source.
[[nodiscard]] std::vector<ServerRecord>* ServerList(int32_t source);

// The browser's millisecond clock (Sys::Milliseconds); tests substitute a fake one, and null
// puts it back.
using BrowserClock = int (*)();
void SetBrowserClock(BrowserClock clock);
[[nodiscard]] int BrowserMilliseconds();

// The only way the global count changes other than by appending (count 0, or -1 for a
// request that is out), so that the index always covers exactly the stored entries.
void RestartGlobalList(int32_t count);

// Empties both lists, the links, the pings and the status slots, as at client start.
void ResetServerBrowser();

} // namespace Client

// The "getserversResponse" (extended false) and "getserversExtResponse" (extended true)
// packets of a master; the whole packet is read from its marker on. Only a master that the
// last "globalservers" asked is heard.
void CL_ServersResponsePacket(const netAddress_t& from, msg_t& msg, bool extended);
// The "getserversExtResponseLinks" packet of a master: address pairs of dual-stack servers.
void CL_ServerLinksResponsePacket(const netAddress_t& from, msg_t& msg);
// "infoResponse": the answer to a ping or to the local scan; msg is read after its first line.
void CL_ServerInfoPacket(const netAddress_t& from, msg_t& msg);
// "statusResponse": the answer to a status request; msg is read after its first line.
void CL_ServerStatusResponse(const netAddress_t& from, msg_t& msg);

// The slot of that address, else the first retrieved one, else the oldest.
[[nodiscard]] Client::ServerStatusSlot& CL_GetServerStatus(const netAddress_t& address);
// The ping slot to reuse when none is free: the one with the earliest start.
[[nodiscard]] Client::PingSlot& CL_GetFreePing();
// A slot that is free, else CL_GetFreePing.
[[nodiscard]] Client::PingSlot& CL_TakePingSlot();
// Starts the ping of a slot: the address, the time and a new challenge; sends "getinfo".
void CL_SendPing(Client::PingSlot& slot, const netAddress_t& address);
// info may be null: then only the ping status and the ping change.
void CL_SetServerInfo(Client::ServerRecord& server, const char* info, Client::PingStatus status, int32_t ping);
void CL_SetServerInfoByAddress(const netAddress_t& address, const char* info, Client::PingStatus status, int32_t ping);
// Sends "getstatus" to the slot's address and marks it pending.
void CL_RequestServerStatus(Client::ServerStatusSlot& slot, const netAddress_t& address, bool print);

// Whether text from that host may be shown: it has an outstanding ping or status request.
[[nodiscard]] bool CL_BrowserAwaits(const netAddress_t& from);
