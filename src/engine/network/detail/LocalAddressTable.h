#pragma once

#include <array>
#include <cstdint>
#include <span>

#include <sys/socket.h>

#include "engine/network/NetAddress.h"

namespace Net::detail {

inline constexpr size_t kMaxLocalAddresses = 32;

// One address of a local network interface.
struct LocalAddress {
    std::array<char, 16> interfaceName {}; // at most 15 characters, terminated
    AddressType type = AddressType::Bad; // Ip or Ip6
    uint16_t family = 0; // AF_INET or AF_INET6
    sockaddr_storage address {};
    sockaddr_storage netmask {};
};

// The table as last rebuilt; empty before the first rebuild.
[[nodiscard]] std::span<const LocalAddress> LocalAddresses();

// Rebuilds the table from the interfaces that are up, keeping the families that the
// net_enabled flags enable; logs a notice when the interfaces cannot be listed.
void RebuildLocalAddresses(int enabledFlags);

// The LAN test against a given table (NET_IsLANAddress uses the process table).
[[nodiscard]] bool IsLanAddressIn(const netAddress_t& address, std::span<const LocalAddress> table);

} // namespace Net::detail
