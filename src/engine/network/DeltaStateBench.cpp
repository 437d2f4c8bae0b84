// Delta coding of entity states against memcmp of the same pairs.
//
// 1024 pairs of entity states in which about 10% of the 61 fields differ (integers within
// their widths, floats half whole and half fractional). One iteration writes every pair's
// delta into one message and reads them all back; the baseline compares every pair with
// memcmp, the least a sender must do to find out whether an entity changed. The write-only
// and read-only figures show which side the time goes to.

#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>
#include <random>
#include <vector>

#include "engine/network/DeltaState.h"

namespace {

constexpr int kPairs = 1024;
constexpr int32_t kBufferSize = 1 << 17;

struct Pair {
    entityState_t from;
    entityState_t to;
};

int32_t RandomSlot(std::mt19937& random, int32_t bits)
{
    if (bits == kFloatFieldBits) {
        const float value = random() % 2 ? static_cast<float>(static_cast<int32_t>(random() % 4000) - 2000)
                                         : static_cast<float>(random() % 1000000) / 128.0f;
        return std::bit_cast<int32_t>(value);
    }
    return static_cast<int32_t>(random() & (bits == 32 ? ~0u : (1u << bits) - 1));
}

const std::vector<Pair>& Pairs()
{
    static const std::vector<Pair> pairs = [] {
        std::mt19937 random(1024);
        std::vector<Pair> all(kPairs);
        for (int i = 0; i < kPairs; i++) {
            Pair& pair = all[i];
            pair.from = {};
            pair.from.number = i;
            for (const netField_t& field : entityStateFields) {
                const int32_t slot = RandomSlot(random, field.bits);
                std::memcpy(reinterpret_cast<uint8_t*>(&pair.from) + field.offset, &slot, 4);
            }
            pair.to = pair.from;
            for (const netField_t& field : entityStateFields) {
                if (random() % 10 != 0)
                    continue;
                const int32_t slot = RandomSlot(random, field.bits);
                std::memcpy(reinterpret_cast<uint8_t*>(&pair.to) + field.offset, &slot, 4);
            }
        }
        return all;
    }();
    return pairs;
}

// Every pair's delta into a fresh message over buffer.
void WriteAll(msg_t& msg, std::vector<uint8_t>& buffer, const std::vector<Pair>& pairs)
{
    MSG_Init(&msg, buffer.data(), kBufferSize);
    for (const Pair& pair : pairs)
        MSG_WriteDeltaEntity(&msg, &pair.from, &pair.to, false);
}

void ReadAll(msg_t& msg, const std::vector<Pair>& pairs)
{
    entityState_t back;
    MSG_BeginReading(&msg);
    for (const Pair& pair : pairs) {
        const int32_t number = MSG_ReadBits(&msg, kGentityNumBits);
        MSG_ReadDeltaEntity(&msg, &pair.from, &back, number);
        benchmark::DoNotOptimize(back);
    }
}

void BM_DeltaEntityWriteRead(benchmark::State& state)
{
    const std::vector<Pair>& pairs = Pairs();
    std::vector<uint8_t> buffer(kBufferSize);
    msg_t msg;
    int64_t bytes = 0;
    for (auto _ : state) {
        WriteAll(msg, buffer, pairs);
        bytes = msg.usedBytes;
        ReadAll(msg, pairs);
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
    state.counters["bytes_per_entity"] = static_cast<double>(bytes) / kPairs;
}
BENCHMARK(BM_DeltaEntityWriteRead)->Unit(benchmark::kMicrosecond);

void BM_DeltaEntityWrite(benchmark::State& state)
{
    const std::vector<Pair>& pairs = Pairs();
    std::vector<uint8_t> buffer(kBufferSize);
    msg_t msg;
    for (auto _ : state) {
        WriteAll(msg, buffer, pairs);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_DeltaEntityWrite)->Unit(benchmark::kMicrosecond);

void BM_DeltaEntityRead(benchmark::State& state)
{
    const std::vector<Pair>& pairs = Pairs();
    std::vector<uint8_t> buffer(kBufferSize);
    msg_t msg;
    WriteAll(msg, buffer, pairs);
    for (auto _ : state)
        ReadAll(msg, pairs);
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_DeltaEntityRead)->Unit(benchmark::kMicrosecond);

void BM_MemcmpPairs(benchmark::State& state)
{
    const std::vector<Pair>& pairs = Pairs();
    for (auto _ : state) {
        int differing = 0;
        for (const Pair& pair : pairs) {
            benchmark::DoNotOptimize(&pair);
            differing += std::memcmp(&pair.from, &pair.to, sizeof(entityState_t)) != 0;
        }
        benchmark::DoNotOptimize(differing);
    }
    state.SetItemsProcessed(state.iterations() * kPairs);
}
BENCHMARK(BM_MemcmpPairs)->Unit(benchmark::kMicrosecond);

} // namespace
