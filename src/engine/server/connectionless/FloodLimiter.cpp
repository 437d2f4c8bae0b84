/*
 * Decides whether a connectionless request may be answered, from a table of recently admitted
 * requests. A sender outside the LAN is reduced to its neighbourhood, one pass over the table
 * counts what is still inside the window, and an admitted request overwrites the oldest slot.
 * Refused requests leave the slots untouched, so continued asking does not prolong a refusal.
 */
#include "engine/server/connectionless/FloodLimiter.h"

#include <array>
#include <cstdint>

#include "engine/server/records/ServerLog.h"
#include "engine/server/records/ServerStatic.h"

namespace {

constexpr int kSlots = 48;
constexpr int32_t kWindowMsec = 2000;
constexpr int kHitsPerNeighbourhood = 5;
constexpr int32_t kLogIntervalMsec = 1000;

struct FloodSlot {
    netAddress_t address;
    int32_t time = 0;
};

struct FloodTable {
    std::array<FloodSlot, kSlots> slots {};
    int32_t lastFloodLog = 0;
    int32_t lastAttackLog = 0;
};

FloodTable floodTable;

} // namespace

bool SV_CheckDRDoS(netAddress_t from)
{
    if (NET_IsLANAddress(from))
        return false;

    netAddress_t masked = from;
    switch (from.type) {
    case Net::AddressType::Ip:
        masked.ip[3] = 0;
        break;
    case Net::AddressType::Ip6:
        // Bytes 0 to 6 stay, which are the first 56 bits.
        for (size_t i = 7; i < masked.ip6.size(); ++i)
            masked.ip6[i] = 0;
        break;
    case Net::AddressType::Bot:
    case Net::AddressType::Bad:
    case Net::AddressType::Loopback:
    case Net::AddressType::Broadcast:
    case Net::AddressType::Dual:
    case Net::AddressType::Multicast6:
        return true;
    }

    const int32_t now = svs.time;
    int recent = 0;
    int hits = 0;
    FloodSlot* oldest = &floodTable.slots[0];
    for (FloodSlot& slot : floodTable.slots) {
        // A request admitted at 10000 counts up to 11999 and no longer at 12000.
        if (slot.time + kWindowMsec > now) {
            if (slot.time != 0)
                ++recent;
            if (NET_CompareBaseAdr(masked, slot.address))
                ++hits;
        }
        if (slot.time < oldest->time)
            oldest = &slot;
    }

    // This counts admitted requests, not distinct neighbourhoods. Below 48, at least one slot is
    // unused or expired, so the overwrite further down loses nothing that still counts.
    if (recent == kSlots) {
        if (now >= floodTable.lastFloodLog + kLogIntervalMsec) {
            ServerNetLog().Notice("Detected flood of getinfo/getstatus connectionless packets");
            floodTable.lastFloodLog = now;
        }
        return true;
    }
    if (hits >= kHitsPerNeighbourhood) {
        if (now >= floodTable.lastAttackLog + kLogIntervalMsec) {
            // An IPv6 sender has no IPv4 bytes to show: its own address is printed instead.
            ServerNetLog().Notice("Possible DRDoS attack to address %s, ignoring getinfo/getstatus connectionless packet",
                NET_AdrToString(from));
            floodTable.lastAttackLog = now;
        }
        return true;
    }
    oldest->address = masked;
    oldest->time = now;
    return false;
}

void SV_ResetFloodLimiter()
{
    floodTable = {};
}
