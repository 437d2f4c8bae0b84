#pragma once

#include <array>
#include <string>

#include "engine/core/cvar/Cvar.h"
#include "engine/core/Optional.h"
#include "engine/network/NetAddress.h"

// The master servers a public server announces itself to: five records, one per cvar
// "sv_master1" to "sv_master5", whose names the host-name resolver looks up in the
// background for IPv4 and IPv6 apart. Main thread only.
class MasterServerCvar {
public:
    MasterServerCvar(const char* name, const char* defaultValue);
    MasterServerCvar(const MasterServerCvar&) = delete;
    MasterServerCvar& operator=(const MasterServerCvar&) = delete;

    // The resolver entry of this master; 0 until the name was first submitted.
    int resolverEntry = 0;
    // Server time at which a heartbeat is due.
    int nextHeartbeat = 0;
    // The challenge and address type of the last "getinfo" that came from this master.
    std::string lastChallenge;
    Net::AddressType lastAddressType = Net::AddressType::Bad;
    Cvar::Modified<Cvar::Cvar<std::string>> address;
};

inline constexpr size_t kMaxMasterServers = 5;

// The five records, sv_master1 first.
[[nodiscard]] std::array<MasterServerCvar, kMaxMasterServers>& MasterServers();

// (Re)submits the changed master names to the resolver for the families of family (the bits
// of net_enabled: 1 IPv4, 2 IPv6); family 0 withdraws every name. A changed name or family
// makes the master's heartbeat due.
void SV_ResolveMasters(int family);

// Remembers the challenge of a "getinfo" from a master and, when the same master asked
// before from the other address family, gives that earlier challenge for the reply's
// "challenge2". Nothing for senders that are no master.
[[nodiscard]] Util::optional<std::string> SV_MasterChallenge(const netAddress_t& from, const std::string& challenge);
