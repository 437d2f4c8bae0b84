// A 32 KiB message sent over a channel and joined again at the other end through the
// loopback queues (26 packets: copy into the channel, build each packet, queue it, take it,
// join it, rewrite the message), against one memcpy of the same 32 KiB.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/network/Loopback.h"
#include "engine/network/NetChannel.h"

namespace {

// Varied bytes, and the same ones on every run, so that both benchmarks copy identical data.
std::vector<uint8_t> Message()
{
    std::vector<uint8_t> message(kMaxMsgLen);
    // Bits 24 to 31 of the product: i = 1 gives 0x9E and i = 2 gives 0x3C, as the cast drops
    // whatever lies above them.
    for (size_t i = 0; i < message.size(); i++)
        message[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
    return message;
}

void BM_Memcpy32KiB(benchmark::State& state)
{
    const std::vector<uint8_t> message = Message();
    std::vector<uint8_t> out(message.size());
    for (auto _ : state) {
        std::memcpy(out.data(), message.data(), message.size());
        // Nothing reads out, so without these two calls the compiler could drop the copy.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMaxMsgLen);
}
BENCHMARK(BM_Memcpy32KiB);

void BM_NetchanLoopback32KiB(benchmark::State& state)
{
    // With the traces on, the loop would time the logging too.
    Cvar::SetValue("showpackets", "0");
    Cvar::SetValue("showdrop", "0");
    Net::ClearLoopback();
    const std::vector<uint8_t> message = Message();
    auto client = std::make_unique<netChannel_t>();
    auto server = std::make_unique<netChannel_t>();
    netAddress_t loopback;
    loopback.type = Net::AddressType::Loopback;
    Netchan_Setup(netSource_t::client, *client, loopback, 0x1234);
    Netchan_Setup(netSource_t::server, *server, loopback, 0x1234);
    std::vector<uint8_t> buffer(kNetchanMessageCapacity);
    msg_t msg;
    netAddress_t from;

    for (auto _ : state) {
        bool whole = false;
        Netchan_Transmit(*client, kMaxMsgLen, message.data());
        // The server's queue is emptied before each further fragment, as the message takes more
        // packets than the queue has slots.
        for (;;) {
            MSG_InitOOB(&msg, buffer.data(), kNetchanMessageCapacity);
            while (NET_GetLoopPacket(netSource_t::server, from, msg))
                whole |= Netchan_Process(*server, msg);
            if (!client->unsentFragments)
                break;
            Netchan_TransmitNextFragment(*client);
        }
        // 32768 bytes and the 4 of the sequence make 32772. msg still describes the last packet
        // here, which Netchan_Process has rewritten into the joined message.
        if (!whole || msg.usedBytes != kMaxMsgLen + 4) {
            state.SkipWithError("the message did not arrive whole");
            break;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kMaxMsgLen);
}
BENCHMARK(BM_NetchanLoopback32KiB);

} // namespace
