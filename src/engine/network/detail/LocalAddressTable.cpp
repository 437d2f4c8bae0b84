/*
 * Keeps a process-wide list of the addresses of this machine's network interfaces. A rebuild
 * empties the list, asks GetInterfaceAddresses for the system's entries and copies the usable
 * ones; LocalAddresses then hands out a view of the same vector. That view does not own its
 * elements, so it must be fetched again after a rebuild.
 */
#include "engine/network/detail/LocalAddressTable.h"

#include <cstring>
#include <vector>

#include <net/if.h>
#include <netinet/in.h>

#include "engine/core/log/Log.h"
#include "engine/network/detail/NetSyscalls.h"

namespace Net::detail {

namespace {

std::vector<LocalAddress>& Table()
{
    static std::vector<LocalAddress> table;
    return table;
}

size_t SocketAddressLength(int family)
{
    return family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

} // namespace

std::span<const LocalAddress> LocalAddresses()
{
    return Table();
}

void RebuildLocalAddresses(int enabledFlags)
{
    std::vector<LocalAddress>& table = Table();
    // Cleared before the query, so a failed listing leaves the table empty rather than stale.
    table.clear();

    auto interfaces = GetInterfaceAddresses();
    if (interfaces.Failed()) {
        Log::DefaultLogger().Notice("NET_GetLocalAddress: Unable to get list of network interfaces: %s",
            interfaces.Error().message());
        return;
    }
    IfAddrsList list = std::move(interfaces).Value();

    // Only kept entries count towards the limit; skipped ones do not use it up.
    for (const ifaddrs* entry = list.get(); entry && table.size() < kMaxLocalAddresses; entry = entry->ifa_next) {
        if (!entry->ifa_addr || !entry->ifa_netmask || !entry->ifa_name || !(entry->ifa_flags & IFF_UP))
            continue;
        int family = entry->ifa_addr->sa_family;
        AddressType type;
        if (family == AF_INET && (enabledFlags & kEnableIp))
            type = AddressType::Ip;
        else if (family == AF_INET6 && (enabledFlags & kEnableIp6))
            type = AddressType::Ip6;
        else
            continue;

        LocalAddress local;
        // Copies at most 15 characters; the zero-filled array supplies the terminator.
        std::strncpy(local.interfaceName.data(), entry->ifa_name, local.interfaceName.size() - 1);
        local.type = type;
        local.family = static_cast<uint16_t>(family);
        std::memcpy(&local.address, entry->ifa_addr, SocketAddressLength(family));
        std::memcpy(&local.netmask, entry->ifa_netmask, SocketAddressLength(family));
        table.push_back(local);
    }
}

} // namespace Net::detail
