/*
 * Keeps the server lists of the client and processes the packets that fill them. Master answers go
 * through a duplicate check and optional joining of address halves into the global list, while
 * info packets either complete a waiting ping or add a server to the local list. Ping and status
 * requests live in a fixed set of slots, and a slot's address, time and flags tell whether an
 * answer is still expected. All of it is one shared ServerBrowser object, with globalCount,
 * globalServers and globalIndex changing together. A globalCount of -1 means that the next master
 * answer starts a new list.
 */
#include "engine/client/browser/ServerBrowser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <strings.h>

#include "engine/core/cmd/CmdBase.h"
#include "engine/core/log/Log.h"
#include "engine/core/os/Clock.h"
#include "engine/core/os/RandomBytes.h"
#include "engine/core/string/InfoString.h"
#include "engine/network/Message.h"
#include "engine/network/NetPacket.h"
#include "engine/network/protocol/ProtocolVersion.h"
#include "engine/network/protocol/RconCrypto.h"

namespace {

using Client::PingSlot;
using Client::PingStatus;
using Client::ServerBrowser;
using Client::ServerKey;
using Client::ServerRecord;
using Client::ServerSource;
using Client::ServerStatusSlot;
using Net::AddressType;

// The byte offset of the 0 that ends "getserversExtResponseLinks" after the marker.
constexpr size_t kLinksZeroOffset = 30;
// An IPv4 address and port, then an IPv6 address and port: 4 + 2 + 16 + 2 bytes.
constexpr size_t kLinkRecordBytes = 24;
// The 4 address bytes, 2 port bytes and the separator that must follow; the leading separator is
// not counted.
constexpr size_t kIpEntryBytes = 7;
// The same with 16 address bytes: 16 + 2 + 1.
constexpr size_t kIp6EntryBytes = 19;
constexpr size_t kPingChallengeChars = 8;

// Null means the system clock; BrowserMilliseconds makes that choice.
Client::BrowserClock browserClock = nullptr;

const Log::Logger& Logger()
{
    return Log::DefaultLogger();
}

const Log::Logger& ServerInfoLogger()
{
    static const Log::Logger logger("client.serverinfo", "", Log::Level::WARNING);
    return logger;
}

ServerKey Ip4Key(const std::array<uint8_t, 4>& ip, uint16_t port)
{
    ServerKey key;
    std::copy(ip.begin(), ip.end(), key.bytes.begin());
    key.port = port;
    return key;
}

ServerKey Ip6Key(const std::array<uint8_t, 16>& ip6, uint16_t port)
{
    ServerKey key;
    key.bytes = ip6;
    key.port = port;
    key.ip6 = true;
    return key;
}

// Enters a stored server into the index for duplicate checks. A dual address gets two keys, so
// that either half is recognised when a later packet lists it alone. Its halves use port4 and
// port6, because port holds just one of the two.
void IndexServer(ServerBrowser& browser, const netAddress_t& address)
{
    switch (address.type) {
    case AddressType::Ip:
        browser.globalIndex.insert(Ip4Key(address.ip, address.port));
        break;
    case AddressType::Ip6:
        browser.globalIndex.insert(Ip6Key(address.ip6, address.port));
        break;
    case AddressType::Dual:
        browser.globalIndex.insert(Ip4Key(address.ip, address.port4));
        browser.globalIndex.insert(Ip6Key(address.ip6, address.port6));
        break;
    case AddressType::Bot:
    case AddressType::Bad:
    case AddressType::Loopback:
    case AddressType::Broadcast:
    case AddressType::Multicast6:
        break;
    }
}

bool IsKnownGlobalServer(const ServerBrowser& browser, const netAddress_t& address)
{
    // Expects an IPv4 or IPv6 entry as the parser builds them; every type other than Ip is looked
    // up as IPv6.
    const ServerKey key = address.type == AddressType::Ip ? Ip4Key(address.ip, address.port)
                                                          : Ip6Key(address.ip6, address.port);
    return browser.globalIndex.contains(key);
}

bool FromAskedMaster(const netAddress_t& from)
{
    const ServerBrowser& browser = Client::Browser();
    return std::any_of(browser.askedMasters.begin(), browser.askedMasters.end(),
        [&](const netAddress_t& master) { return NET_CompareAdr(from, master); });
}

// Digits ended by a 0 byte; at moves past the 0. Nothing for anything else.
std::optional<int32_t> ReadSequenceNumber(const uint8_t* data, size_t size, size_t& at)
{
    // Being 64 bits wide, the value can go one digit past INT32_MAX without overflowing before the
    // check rejects it.
    int64_t value = 0;
    size_t digits = 0;
    while (at < size && data[at] >= '0' && data[at] <= '9') {
        value = value * 10 + (data[at] - '0');
        if (value > INT32_MAX)
            return std::nullopt;
        ++at;
        ++digits;
    }
    // "12" and a 0 byte give 12, with at behind the 0. Without digits, or with another byte after
    // them, there is no result, though at has then already moved past the digits.
    if (digits == 0 || at >= size || data[at] != 0)
        return std::nullopt;
    ++at;
    return static_cast<int32_t>(value);
}

bool IsSeparator(uint8_t byte)
{
    return byte == '\\' || byte == '/';
}

// With a link naming the entry, the earlier entry of the packet that holds the link's other
// half becomes the dual address of both; true when the entry is thereby taken.
bool JoinLinkedEntry(const ServerBrowser& browser, const netAddress_t& entry, netAddress_t* packet, int count)
{
    const bool ip6 = entry.type == AddressType::Ip6;
    for (const netAddress_t& link : browser.serverLinks) {
        // The link must match the entry in both address and port of the entry's own family.
        const bool names = ip6 ? link.ip6 == entry.ip6 && link.port6 == entry.port
                               : link.ip == entry.ip && link.port4 == entry.port;
        if (!names)
            continue;
        // Searches only the entries gathered from the current packet, not servers already in the
        // global list.
        for (int i = 0; i < count; ++i) {
            netAddress_t& other = packet[i];
            const bool otherHalf = ip6 ? other.type == AddressType::Ip && other.ip == link.ip && other.port == link.port4
                                       : other.type == AddressType::Ip6 && other.ip6 == link.ip6
                    && other.port == link.port6;
            if (!otherHalf)
                continue;
            // Only the IPv6 half has a meaningful scope, and it must be read before the next line
            // overwrites other.
            const uint32_t scopeId = ip6 ? entry.scopeId : other.scopeId;
            other = link;
            other.type = AddressType::Dual;
            other.scopeId = scopeId;
            // A link carries both ports but leaves port itself unset; the enabled network families
            // decide which one the joined address uses.
            other.port = Net::IsDualIp6(Net::EnabledFlags()) ? link.port6 : link.port4;
            return true;
        }
    }
    return false;
}

// A server that a list has just taken in: nothing known of it yet. What else the record held
// is the caller's to keep or reset.
void NewServer(ServerRecord& server, const netAddress_t& address, int32_t netType)
{
    // The records are reused, so everything a former server left in these fields is replaced.
    // Label, game name, load, bots and the password flag are not touched here.
    server.address = address;
    server.hostName.clear();
    server.mapName.clear();
    server.game.clear();
    server.netType = netType;
    server.clients = 0;
    server.maxClients = 0;
    server.minPing = 0;
    server.maxPing = 0;
    server.pingAttempts = 0;
    server.pingStatus = PingStatus::Waiting;
    server.ping = -1;
}

int32_t InfoNumber(const char* info, const char* key)
{
    // Text that does not start with a number gives 0.
    return static_cast<int32_t>(std::strtol(Info_ValueForKey(info, key), nullptr, 10));
}

std::string InfoText(const char* info, const char* key)
{
    return std::string(Info_ValueForKey(info, key)).substr(0, Client::kMaxServerField);
}

// Answers to pings: true when the sender had a waiting ping slot (answered or refused).
bool PingAnswer(const netAddress_t& from, const std::string& info)
{
    for (PingSlot& slot : Client::Browser().pings) {
        // A slot is waiting when it has an address (port not 0) and its time is still -1.
        if (slot.address.port == 0 || slot.time != -1 || !NET_CompareAdr(from, slot.address))
            continue;
        if (slot.challenge != Info_ValueForKey(info.c_str(), "challenge")) {
            Logger().Verbose("wrong challenge for ping response from %s", NET_AddressToString(from, true));
            // The answer counts as handled, so it cannot enter the local list either. The slot
            // stays open, and a later answer with the right challenge can still complete it.
            return true;
        }
        // A time other than -1 marks the slot as answered: sent at 1000 and answered at 1045 gives
        // 45.
        slot.time = Client::BrowserMilliseconds() - slot.start;
        Logger().Debug("ping time %dms from %s", slot.time, NET_AddressToString(from, true));
        // Info_SetValueForKey works on a char buffer, and copy writes no terminating 0, so the
        // buffer is zeroed first.
        char text[MAX_INFO_STRING] {};
        info.copy(text, Client::kMaxInfoChars);
        const char* netType = "0";
        if (from.type == AddressType::Ip || from.type == AddressType::Broadcast)
            netType = "1";
        else if (from.type == AddressType::Ip6)
            netType = "2";
        // The network type comes from the sender's address, not from what the server says about
        // itself. It has to be set before the text is passed on, since the list records read it
        // from there.
        Info_SetValueForKey(text, "nettype", netType, false);
        slot.info = text;
        CL_SetServerInfoByAddress(from, slot.info.c_str(), PingStatus::Complete, slot.time);
        return true;
    }
    return false;
}

void LocalScanAnswer(const netAddress_t& from)
{
    Client::ServerBrowser& browser = Client::Browser();
    // Slots fill from the front and port 0 marks a free one. Any known server therefore comes
    // before the first free slot, and a repeated answer returns without adding it twice.
    for (int i = 0; i < Client::kMaxLocalServers; ++i) {
        ServerRecord& server = browser.localServers[static_cast<size_t>(i)];
        if (server.address.port != 0) {
            if (NET_CompareAdr(from, server.address))
                return;
            continue;
        }
        browser.localCount = i + 1;
        NewServer(server, from, static_cast<int32_t>(from.type));
        // Fields that NewServer leaves to its caller; -1 stands for a load not yet known.
        server.gameName.clear();
        server.load = -1;
        server.needPassword = 0;
        return;
    }
    ServerInfoLogger().Notice("MAX_OTHER_SERVERS hit, dropping infoResponse");
}

void AppendStatus(std::string& text, std::string_view piece)
{
    // Adds only what still fits. The inner min keeps the unsigned subtraction from wrapping if the
    // text were already longer than the limit.
    text.append(piece.substr(0, Client::kMaxStatusChars - std::min(text.size(), Client::kMaxStatusChars)));
}

} // namespace

namespace Client {

size_t ServerKeyHash::operator()(const ServerKey& key) const
{
    // FNV-1a over the bytes that the family uses.
    uint64_t hash = 1469598103934665603ULL;
    // An IPv4 key hashes its 4 address bytes only, an IPv6 key all 16.
    const size_t length = key.ip6 ? key.bytes.size() : 4;
    for (size_t i = 0; i < length; ++i)
        hash = (hash ^ key.bytes[i]) * 1099511628211ULL;
    // The port goes in as one 16-bit value, and the family flips the lowest bit of the result.
    hash = (hash ^ key.port) * 1099511628211ULL;
    return static_cast<size_t>(hash ^ (key.ip6 ? 1 : 0));
}

ServerBrowser& Browser()
{
    // Created on first use and shared by everything that works with the browser.
    static ServerBrowser browser;
    return browser;
}

std::vector<ServerRecord>* ServerList(int32_t source)
{
    // Any source other than local or global gives null, which callers have to check for.
    if (source == static_cast<int32_t>(ServerSource::Local))
        return &Browser().localServers;
    if (source == static_cast<int32_t>(ServerSource::Global))
        return &Browser().globalServers;
    return nullptr;
}

void SetBrowserClock(BrowserClock clock)
{
    browserClock = clock;
}

int BrowserMilliseconds()
{
    return browserClock ? browserClock() : Sys::Milliseconds();
}

void RestartGlobalList(int32_t count)
{
    // The records themselves stay and are overwritten as the count grows again, so entries at or
    // beyond globalCount are stale. The index has to be emptied with the count, or the old servers
    // would be refused as duplicates.
    Browser().globalCount = count;
    Browser().globalIndex.clear();
}

void ResetServerBrowser()
{
    Browser() = ServerBrowser {};
}

} // namespace Client

// Parses in three stages: the optional sequence header with its label, then the entries into a
// local array, then the copy into the global list. Bad input ends the stage it occurs in, and
// complete entries read before it are still stored.
void CL_ServersResponsePacket(const netAddress_t& from, msg_t& msg, bool extended)
{
    ServerBrowser& browser = Client::Browser();
    if (!FromAskedMaster(from)) {
        // Else any host could fill the list with addresses of its choosing.
        Logger().Debug("server list from %s ignored: no master asked", NET_AddressToString(from, true));
        return;
    }
    Logger().Debug("CL_ServersResponsePacket");
    // The first answer after a refresh: start from an empty list and forget the packet count of
    // the previous answer.
    if (browser.globalCount == -1) {
        Client::RestartGlobalList(0);
        browser.announcedPackets = 0;
    }

    const uint8_t* data = msg.data;
    // A negative length becomes 0; cast directly, it would turn into a huge size.
    const size_t size = static_cast<size_t>(std::max(msg.usedBytes, 0));
    // Skips the 4 marker bytes, then the command name up to a 0 byte or the first separator.
    size_t at = 4;
    while (at < size && data[at] != 0 && !IsSeparator(data[at]))
        ++at;
    std::string label;
    if (at < size && data[at] == 0) {
        ++at;
        const std::optional<int32_t> index = ReadSequenceNumber(data, size, at);
        const std::optional<int32_t> count = index ? ReadSequenceNumber(data, size, at) : std::nullopt;
        // Only an index from 1 to count is accepted: 1 of 2 passes, 3 of 2 and 0 of 0 do not. A
        // refused header costs just the label, and the entries are still read.
        if (count && *count >= 1 && *index >= 1 && *index <= *count) {
            // A different count means that the packets belong to another answer, so the servers
            // gathered so far are dropped.
            if (browser.announcedPackets != 0 && browser.announcedPackets != *count) {
                Logger().Debug("Master changed its mind about packet count!");
                Client::RestartGlobalList(0);
            }
            browser.announcedPackets = *count;
            Logger().Debug("CL_ServersResponsePacket: packet %d of %d", *index, *count);
            for (; at < size && data[at] != 0 && !IsSeparator(data[at]); ++at) {
                if (label.size() == Client::kMaxServerLabel) {
                    Logger().Warn("CL_GSRFeaturedLabel: overflow");
                    // The label is kept as cut; the loop below skips its remaining characters.
                    break;
                }
                label += static_cast<char>(data[at]);
            }
        }
    }
    // Moves to the first entry whether the header was accepted, refused or absent.
    while (at < size && !IsSeparator(data[at]))
        ++at;

    netAddress_t packet[Client::kMaxServersPerPacket];
    int count = 0;
    int duplicates = 0;
    // At the top of each pass at stands on the separator in front of an entry. '\\' introduces an
    // IPv4 entry and '/' an IPv6 entry.
    while (at < size && count < Client::kMaxServersPerPacket) {
        const bool ip6 = data[at] == '/';
        if (ip6 && !extended)
            break;
        const size_t length = ip6 ? kIp6EntryBytes : kIpEntryBytes;
        // Since at is below size the subtraction cannot wrap. The closing separator of a packet
        // has too few bytes behind it and so ends the loop here.
        if (size - at - 1 < length || !IsSeparator(data[at + length]))
            break;
        netAddress_t address {};
        const uint8_t* bytes = data + at + 1;
        if (ip6) {
            address.type = AddressType::Ip6;
            std::memcpy(address.ip6.data(), bytes, address.ip6.size());
            // Copied byte for byte, so the port stays in network order and the source need not be
            // aligned.
            std::memcpy(&address.port, bytes + address.ip6.size(), sizeof(address.port));
            // The entry carries no scope id, so the master's own is used.
            address.scopeId = from.scopeId;
        } else {
            address.type = AddressType::Ip;
            std::memcpy(address.ip.data(), bytes, address.ip.size());
            std::memcpy(&address.port, bytes + address.ip.size(), sizeof(address.port));
        }
        // Lands on the next separator: for an IPv4 entry at 100, the address is at 101 to 104, the
        // port at 105 and 106, and the next entry starts at 107. This must precede the duplicate
        // check, whose continue would otherwise read the same entry forever.
        at += length;
        // The index knows the servers of earlier packets. An entry joined to its other half also
        // counts as a duplicate, since it adds no server of its own.
        if (IsKnownGlobalServer(browser, address)
            || (!browser.serverLinks.empty() && JoinLinkedEntry(browser, address, packet, count))) {
            ++duplicates;
            continue;
        }
        packet[count++] = address;
    }

    // Storing and indexing wait until the packet is parsed, because until then an IPv4 or IPv6
    // entry may still turn into a dual address. Entries beyond the list's limit are dropped.
    for (int i = 0; i < count && browser.globalCount < Client::kMaxGlobalServers; ++i) {
        ServerRecord& server = browser.globalServers[static_cast<size_t>(browser.globalCount)];
        NewServer(server, packet[i], 0);
        server.label = label;
        IndexServer(browser, packet[i]);
        ++browser.globalCount;
    }
    Logger().Debug("%d servers parsed, %s new, %d duplicate (total %d)", count + duplicates, count, duplicates,
        browser.globalCount);
}

void CL_ServerLinksResponsePacket(const netAddress_t& from, msg_t& msg)
{
    if (!FromAskedMaster(from)) {
        Logger().Debug("server links from %s ignored: no master asked", NET_AddressToString(from, true));
        return;
    }
    ServerInfoLogger().Debug("CL_ServerLinksResponsePacket");
    const size_t size = static_cast<size_t>(std::max(msg.usedBytes, 0));
    // Byte 30 has to exist and be 0; otherwise the packet is ignored and the earlier links stay.
    if (size <= kLinksZeroOffset || msg.data[kLinksZeroOffset] != 0)
        return;
    ServerBrowser& browser = Client::Browser();
    browser.serverLinks.clear();
    // The subtraction cannot wrap: at starts at 31, no more than size, and advances only over a
    // complete record. A packet of 99 bytes leaves 68, then 44, then 20, which makes two links and
    // ignores the rest.
    for (size_t at = kLinksZeroOffset + 1;
         size - at >= kLinkRecordBytes && browser.serverLinks.size() < Client::kMaxServerLinks;
         at += kLinkRecordBytes) {
        const uint8_t* record = msg.data + at;
        netAddress_t link {};
        link.type = AddressType::Dual;
        // The offsets follow the record: IPv4 address at 0, its port at 4, IPv6 address at 6, its
        // port at 22. Ports stay in network order.
        std::memcpy(link.ip.data(), record, 4);
        std::memcpy(&link.port4, record + 4, 2);
        std::memcpy(link.ip6.data(), record + 6, 16);
        std::memcpy(&link.port6, record + 22, 2);
        link.scopeId = from.scopeId;
        browser.serverLinks.push_back(link);
    }
    ServerInfoLogger().Debug("%d server address pairs parsed", browser.serverLinks.size());
}

// Sorts an info packet by elimination: wrong protocol or game first, then an answer to a ping, and
// only what remains can be a reply to a local scan.
void CL_ServerInfoPacket(const netAddress_t& from, msg_t& msg)
{
    const std::string info = MSG_ReadString(&msg);
    if (std::strtol(Info_ValueForKey(info.c_str(), "protocol"), nullptr, 10) != kProtocolVersion) {
        Logger().Verbose("Different protocol info packet: %s", info);
        return;
    }
    const char* gameName = Info_ValueForKey(info.c_str(), "gamename");
    if (!*gameName || strcasecmp(gameName, kInfoGameName) != 0) {
        Logger().Verbose("Different game info packet: %s", info);
        return;
    }
    if (PingAnswer(from, info))
        return;
    // While global servers are being pinged, an info packet without a waiting ping must not end up
    // in the local list.
    if (Client::Browser().pingUpdateSource == ServerSource::Global)
        return;
    LocalScanAnswer(from);
    // A second string may follow the info string; it is shown to the player without its line end.
    std::string extra = MSG_ReadString(&msg);
    if (!extra.empty()) {
        if (extra.back() == '\n')
            extra.pop_back();
        Logger().Notice("%s: %s", NET_AddressToString(from, true), extra);
    }
}

void CL_ServerStatusResponse(const netAddress_t& from, msg_t& msg)
{
    ServerBrowser& browser = Client::Browser();
    // Only a host that occupies a status slot is heard.
    auto found = std::find_if(browser.statuses.begin(), browser.statuses.end(),
        [&](const ServerStatusSlot& slot) { return NET_CompareAdr(from, slot.address); });
    if (found == browser.statuses.end()) {
        Logger().Debug("status from %s ignored: not asked", NET_AddressToString(from, true));
        return;
    }
    ServerStatusSlot& slot = *found;
    // The first line holds the server's settings. They have to be printed before separators and
    // player lines are appended to the same text.
    slot.text = std::string(MSG_ReadStringLine(&msg)).substr(0, Client::kMaxStatusChars);
    if (slot.print) {
        Cmd::CmdBase::Print("Server settings:");
        for (const auto& [key, value] : InfoStringToMap(slot.text))
            Cmd::CmdBase::Print("%-24s%s", key, value);
    }
    AppendStatus(slot.text, "\\");
    if (slot.print) {
        Cmd::CmdBase::Print("\nPlayers:");
        Cmd::CmdBase::Print("num: score: ping: name:");
    }
    // Each player line gets a backslash in front and the list ends at an empty line. Settings
    // "\a\1" and the player line "5 40 Bob" are stored as "\a\1\\5 40 Bob\".
    for (int number = 0;; ++number) {
        const std::string line = MSG_ReadStringLine(&msg);
        if (line.empty())
            break;
        AppendStatus(slot.text, "\\");
        AppendStatus(slot.text, line);
        if (!slot.print)
            continue;
        int score = 0;
        int ping = 0;
        std::sscanf(line.c_str(), "%d %d", &score, &ping);
        // The name is whatever follows the second space, so it may contain spaces itself: in "5 40
        // Bob" the spaces are at 1 and 4 and the name starts at 5. With fewer than two spaces it
        // is "unknown".
        const size_t first = line.find(' ');
        const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        const std::string name = second == std::string::npos ? "unknown" : line.substr(second + 1);
        Cmd::CmdBase::Print("%-2d   %-3d    %-3d   %s", number, score, ping, name);
    }
    AppendStatus(slot.text, "\\");
    slot.time = Client::BrowserMilliseconds();
    slot.address = from;
    // From here on CL_BrowserAwaits no longer reports this host for the slot.
    slot.pending = false;
    // A printed answer has served its purpose, so CL_GetServerStatus may hand the slot to another
    // server.
    if (slot.print)
        slot.retrieved = true;
}

// Prefers the slot that already belongs to the address, then one whose answer has been printed,
// then the one requested longest ago. There is always a result, and it may still hold another
// server's data until CL_RequestServerStatus fills it.
ServerStatusSlot& CL_GetServerStatus(const netAddress_t& address)
{
    ServerBrowser& browser = Client::Browser();
    for (ServerStatusSlot& slot : browser.statuses) {
        if (NET_CompareAdr(address, slot.address))
            return slot;
    }
    for (ServerStatusSlot& slot : browser.statuses) {
        if (slot.retrieved)
            return slot;
    }
    return *std::min_element(browser.statuses.begin(), browser.statuses.end(),
        [](const ServerStatusSlot& a, const ServerStatusSlot& b) { return a.startTime < b.startTime; });
}

PingSlot& CL_GetFreePing()
{
    ServerBrowser& browser = Client::Browser();
    PingSlot* oldest = &browser.pings[0];
    for (PingSlot& slot : browser.pings) {
        // With equal start times the later slot wins.
        if (slot.start <= oldest->start)
            oldest = &slot;
    }
    if (oldest->time >= 0)
        Logger().Verbose("CL_GetFreePing: evicting completed ping record");
    else
        Logger().Verbose("CL_GetFreePing: evicting outstanding ping request");
    // The slot is returned with its old contents; CL_SendPing overwrites them.
    return *oldest;
}

PingSlot& CL_TakePingSlot()
{
    for (PingSlot& slot : Client::Browser().pings) {
        // Port 0 marks a slot not in use. Only when there is none does the oldest ping have to
        // give way.
        if (slot.address.port == 0)
            return slot;
    }
    return CL_GetFreePing();
}

void CL_SendPing(PingSlot& slot, const netAddress_t& address)
{
    slot.address = address;
    slot.start = Client::BrowserMilliseconds();
    // Together with the address this marks the slot as waiting, which is what PingAnswer and
    // CL_BrowserAwaits look for.
    slot.time = -1;
    slot.info.clear();
    uint8_t random[6];
    Sys::GenRandomBytes(random, sizeof(random));
    // Six bytes encode to exactly 8 Base64 characters without padding. The server must send this
    // text back, so an answer to an earlier ping of the same host does not match.
    slot.challenge = Base64Encode(std::string_view(reinterpret_cast<const char*>(random), sizeof(random)))
                         .substr(0, kPingChallengeChars);
    NET_OutOfBandPrint(netSource_t::client, address, "getinfo %s", slot.challenge);
}

void CL_SetServerInfo(ServerRecord& server, const char* info, PingStatus status, int32_t ping)
{
    // Without info only the status and ping change, and the details known so far remain.
    if (info) {
        server.clients = InfoNumber(info, "clients");
        server.bots = InfoNumber(info, "bots");
        server.hostName = InfoText(info, "hostname");
        server.load = InfoNumber(info, "serverload");
        server.mapName = InfoText(info, "mapname");
        server.maxClients = InfoNumber(info, "sv_maxclients");
        server.game = InfoText(info, "game");
        server.netType = InfoNumber(info, "nettype");
        server.minPing = InfoNumber(info, "minping");
        server.maxPing = InfoNumber(info, "maxping");
        server.needPassword = InfoNumber(info, "g_needpass");
        server.gameName = InfoText(info, "gamename");
    }
    server.pingStatus = status;
    server.ping = ping;
}

void CL_SetServerInfoByAddress(const netAddress_t& address, const char* info, PingStatus status, int32_t ping)
{
    ServerBrowser& browser = Client::Browser();
    for (std::vector<ServerRecord>* list : { &browser.localServers, &browser.globalServers }) {
        // Every match in both lists is updated, since the same server can be in the local and the
        // global one.
        for (ServerRecord& server : *list) {
            if (NET_CompareAdr(address, server.address))
                CL_SetServerInfo(server, info, status, ping);
        }
    }
}

void CL_RequestServerStatus(ServerStatusSlot& slot, const netAddress_t& address, bool print)
{
    // Sets the slot's state before sending. The old text stays until the answer replaces it, and
    // startTime is what CL_GetServerStatus compares when it needs the oldest slot.
    slot.address = address;
    slot.pending = true;
    slot.print = print;
    slot.retrieved = false;
    slot.time = 0;
    slot.startTime = Client::BrowserMilliseconds();
    NET_OutOfBandPrint(netSource_t::client, address, "getstatus");
}

bool CL_BrowserAwaits(const netAddress_t& from)
{
    const ServerBrowser& browser = Client::Browser();
    // True while a ping to that host is unanswered or a status request to it is pending; answered
    // slots keep their address but no longer count.
    return std::any_of(browser.pings.begin(), browser.pings.end(),
               [&](const PingSlot& slot) {
                   return slot.address.port != 0 && slot.time == -1 && NET_CompareAdr(from, slot.address);
               })
        || std::any_of(browser.statuses.begin(), browser.statuses.end(),
            [&](const ServerStatusSlot& slot) { return slot.pending && NET_CompareAdr(from, slot.address); });
}
