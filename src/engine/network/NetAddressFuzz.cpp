// Address texts come from players, server lists and configuration; address records from
// anywhere in the engine. Splits and reads arbitrary texts, and prints, compares and
// converts arbitrary records, including type values outside the enumeration.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <sys/socket.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/network/NetAddress.h"
#include "engine/network/detail/AddressText.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

bool IsInside(std::string_view part, std::string_view whole)
{
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

netAddress_t AddressFrom(const uint8_t* data)
{
    netAddress_t address;
    int32_t type;
    std::memcpy(&type, data, sizeof(type));
    address.type = static_cast<Net::AddressType>(type % 10);
    std::memcpy(address.ip.data(), data + 4, 4);
    std::memcpy(address.ip6.data(), data + 8, 16);
    std::memcpy(&address.port, data + 24, 2);
    std::memcpy(&address.port4, data + 26, 2);
    std::memcpy(&address.port6, data + 28, 2);
    // No scope: a scope id prints as an interface name and would look interfaces up.
    return address;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Net::detail::HostAndPort parts = Net::detail::SplitHostPort(text);
    Check(IsInside(parts.host, text));
    if (parts.port) {
        Check(IsInside(*parts.port, text));
        (void)Net::detail::ReadPort(*parts.port);
    }

    constexpr size_t kRecord = 30;
    if (size < 2 * kRecord + 1)
        return 0;
    Cvar::SetValue("net_enabled", std::to_string(data[2 * kRecord] & 15));
    netAddress_t a = AddressFrom(data);
    netAddress_t b = AddressFrom(data + kRecord);
    Check(std::strlen(NET_AdrToString(a)) < 48);
    (void)NET_AddressToString(a, true);
    bool same = NET_CompareAdr(a, b);
    Check(!same || NET_CompareBaseAdr(a, b));
    Check(NET_CompareBaseAdr(a, b) == NET_CompareBaseAdr(b, a));
    (void)NET_IsLANAddress(a);
    sockaddr_storage socketAddress;
    NetadrToSockaddr(b, socketAddress);
    return 0;
}
