// A whole master answer, 16 packets of 256 entries, parsed into an empty global list (each
// entry checked against the servers stored so far), against putting the same addresses into
// a std::unordered_set.

#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/client/browser/ServerBrowser.h"
#include "engine/network/Message.h"
#include "engine/network/NetByteOrder.h"

namespace {

constexpr int kPackets = 16;
constexpr int kEntries = 256;

// Multiplying by an odd number modulo 2^32 keeps different indices different, and packet 2, entry
// 5 gives the index 517. The OR keeps the first octet from being 0; it is the only step that could
// merge two addresses.
uint32_t EntryAddress(int packet, int entry)
{
    // Spread like real addresses rather than counting up.
    return (static_cast<uint32_t>(packet * kEntries + entry) * 2654435761u) | 0x01000000u;
}

std::vector<std::vector<uint8_t>> MasterPackets()
{
    std::vector<std::vector<uint8_t>> packets;
    for (int p = 0; p < kPackets; ++p) {
        // The zero bytes are appended one by one because a literal assigned to a string ends at
        // its first 0.
        std::string text = "\xff\xff\xff\xffgetserversExtResponse";
        text += '\0';
        text += std::to_string(p + 1);
        text += '\0';
        text += std::to_string(kPackets);
        text += '\0';
        for (int e = 0; e < kEntries; ++e) {
            const uint32_t address = EntryAddress(p, e);
            text += '\\';
            for (int shift = 24; shift >= 0; shift -= 8)
                text += static_cast<char>((address >> shift) & 0xFF);
            // The two port bytes are in network order: 0x6d38 is 27960.
            text += static_cast<char>(0x6d);
            text += static_cast<char>(0x38);
        }
        // The parser takes an entry only if a separator follows it, so without this one the last
        // entry would be lost.
        text += '\\';
        packets.emplace_back(text.begin(), text.end());
    }
    return packets;
}

void BM_MasterAnswerIntoTheGlobalList(benchmark::State& state)
{
    std::vector<std::vector<uint8_t>> packets = MasterPackets();
    netAddress_t master;
    master.type = Net::AddressType::Ip;
    master.ip = {127, 0, 0, 1};
    master.port = Net::HostToNetwork16(27950);
    Client::Browser().askedMasters = {master};
    for (auto _ : state) {
        // With -1 the first packet of each pass empties the list and forgets the announced packet
        // count.
        Client::RestartGlobalList(-1);
        for (std::vector<uint8_t>& packet : packets) {
            msg_t msg;
            MSG_Init(&msg, packet.data(), static_cast<int32_t>(packet.size()));
            msg.usedBytes = static_cast<int32_t>(packet.size());
            CL_ServersResponsePacket(master, msg, true);
        }
        benchmark::DoNotOptimize(Client::Browser().globalCount);
    }
    // Checks the last pass: 16 * 256 = 4096 servers, so no entry was dropped or taken for a
    // duplicate.
    if (Client::Browser().globalCount != kPackets * kEntries)
        state.SkipWithError("not every entry was taken");
}
BENCHMARK(BM_MasterAnswerIntoTheGlobalList)->Unit(benchmark::kMicrosecond);

void BM_SameAddressesIntoAnUnorderedSet(benchmark::State& state)
{
    for (auto _ : state) {
        // Building and destroying the set is part of the measured time.
        std::unordered_set<uint64_t> set;
        for (int p = 0; p < kPackets; ++p) {
            for (int e = 0; e < kEntries; ++e)
                set.insert(static_cast<uint64_t>(EntryAddress(p, e)) << 16 | 0x6d38);
        }
        benchmark::DoNotOptimize(set.size());
    }
}
BENCHMARK(BM_SameAddressesIntoAnUnorderedSet)->Unit(benchmark::kMicrosecond);

} // namespace
