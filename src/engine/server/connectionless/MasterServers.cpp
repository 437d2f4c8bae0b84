/*
 * Keeps the host-name resolver in step with the master cvars and pairs up the challenges a master
 * sends over its two address families. SV_ResolveMasters submits the names through one resolver
 * entry per record; SV_MasterChallenge compares a sender with the addresses those entries yield,
 * so a master is recognised only once its name has been resolved.
 */
#include "engine/server/connectionless/MasterServers.h"

#include "engine/network/DNSResolver.h"
#include "engine/network/NetConfig.h"

namespace {

constexpr const char* kMasterDescription = "address of a master server";

std::array<MasterServerCvar, kMaxMasterServers> masterServers = {{
    {"sv_master1", "master1.tallowmere.net"},
    {"sv_master2", "master2.tallowmere.net"},
    {"sv_master3", ""},
    {"sv_master4", ""},
    {"sv_master5", ""},
}};

// The families the names were last submitted for; 0 while they are withdrawn.
int resolvedFamily = 0;

// Each reopening of the sockets withdraws the names; the next server frame submits them again.
const bool withdrawsOnNetworkChange = (Net::SetResolveMastersHook(&SV_ResolveMasters), true);

bool IsIpFamily(Net::AddressType type)
{
    // False for the initial Bad, so a master's first "getinfo" yields no earlier challenge.
    return type == Net::AddressType::Ip || type == Net::AddressType::Ip6;
}

} // namespace

MasterServerCvar::MasterServerCvar(const char* name, const char* defaultValue)
    : address(name, kMasterDescription, 0, defaultValue)
{
}

std::array<MasterServerCvar, kMaxMasterServers>& MasterServers()
{
    return masterServers;
}

void SV_ResolveMasters(int family)
{
    Net::DNSResolver& resolver = Net::Resolver();
    for (MasterServerCvar& master : masterServers) {
        Util::optional<std::string> changed = master.address.GetModifiedValue();
        // Going from family 0 to 3 takes every record past this check; a repeated call with 3
        // takes only changed names, and the other heartbeat timers keep running.
        if (!changed && family == resolvedFamily)
            continue;
        const std::string name = changed ? *changed : master.address.Get();
        master.nextHeartbeat = 0;

        if (family == 0 || name.empty()) {
            // The resolver forgets the name; the entry is kept for the next one.
            if (master.resolverEntry != 0)
                resolver.Request(master.resolverEntry, "", 0);
            continue;
        }
        if (master.resolverEntry == 0)
            master.resolverEntry = resolver.AddEntry();
        resolver.Request(master.resolverEntry, name, family);
    }
    // Set after the loop, because each record is compared with the previous family.
    resolvedFamily = family;
}

Util::optional<std::string> SV_MasterChallenge(const netAddress_t& from, const std::string& challenge)
{
    Net::DNSResolver& resolver = Net::Resolver();
    for (MasterServerCvar& master : masterServers) {
        auto [ip, ip6] = resolver.GetResult(master.resolverEntry);
        if (!NET_CompareBaseAdr(from, ip) && !NET_CompareBaseAdr(from, ip6))
            continue;
        // Must be read before the record is overwritten: "first" over IPv4, then "second" over
        // IPv6 returns "first".
        const bool otherFamily = IsIpFamily(master.lastAddressType) && master.lastAddressType != from.type;
        std::string earlier = std::move(master.lastChallenge);
        master.lastAddressType = from.type;
        master.lastChallenge = challenge;
        if (otherFamily)
            return earlier;
    }
    return {};
}
