#include "engine/core/memory/Hunk.h"

#include <cstdlib>

#include <benchmark/benchmark.h>


namespace {

// Request sizes of the kind the renderer makes: small records and a few larger arrays.
constexpr int kSizes[] = {24, 48, 64, 100, 256, 500, 1024, 3000};
constexpr int kSizeCount = sizeof kSizes / sizeof kSizes[0];
// Allocations per round before everything is released at once (Hunk_Clear or free).
constexpr int kRound = 4096;

struct HunkScope {
    HunkScope()
    {
        Hunk_Init(64);
    }
    ~HunkScope() { Hunk_Shutdown(); }
};

void BM_HunkAlloc(benchmark::State& state)
{
    HunkScope hunk;
    for (auto _ : state) {
        for (int i = 0; i < kRound; ++i)
            benchmark::DoNotOptimize(Hunk_Alloc(kSizes[i % kSizeCount], 1));
        Hunk_Clear();
    }
    state.SetItemsProcessed(state.iterations() * kRound);
}
BENCHMARK(BM_HunkAlloc);

void* MallocBlock(std::size_t size) { return std::malloc(size); }
// calloc is the fair partner of Hunk_Alloc, which zeroes what it hands out.
void* CallocBlock(std::size_t size) { return std::calloc(1, size); }

// The same sizes from the C heap, released all at once as the hunk is.
template <void* (*allocate)(std::size_t)>
void BM_HeapPermanent(benchmark::State& state)
{
    static void* blocks[kRound];
    for (auto _ : state) {
        for (int i = 0; i < kRound; ++i) {
            blocks[i] = allocate(static_cast<std::size_t>(kSizes[i % kSizeCount]));
            benchmark::DoNotOptimize(blocks[i]);
        }
        for (void* block : blocks)
            std::free(block);
    }
    state.SetItemsProcessed(state.iterations() * kRound);
}
BENCHMARK(BM_HeapPermanent<MallocBlock>)->Name("BM_MallocPermanent");
BENCHMARK(BM_HeapPermanent<CallocBlock>)->Name("BM_CallocPermanent");

// Scratch buffers nested four deep and released last-in first-out: once with the small sizes
// above, once with the sizes of image and vertex scratch buffers, which the C heap serves from
// its bins or from fresh mappings.
constexpr int kDepth = 4;
constexpr int kScratchSizes[] = {16 << 10, 64 << 10, 256 << 10, 1 << 20, 40 << 10, 512 << 10, 128 << 10, 4 << 10};

template <const int (&sizes)[kSizeCount]>
void BM_HunkTempMemory(benchmark::State& state)
{
    HunkScope hunk;
    (void)Hunk_Alloc(1 << 20, 1);
    int next = 0;
    for (auto _ : state) {
        void* blocks[kDepth];
        for (void*& block : blocks) {
            block = Hunk_AllocateTempMemory(sizes[next++ % kSizeCount]);
            benchmark::DoNotOptimize(block);
        }
        for (int i = kDepth - 1; i >= 0; --i)
            Hunk_FreeTempMemory(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kDepth);
}
BENCHMARK(BM_HunkTempMemory<kSizes>)->Name("BM_HunkTempMemory/small");
BENCHMARK(BM_HunkTempMemory<kScratchSizes>)->Name("BM_HunkTempMemory/scratch");

template <const int (&sizes)[kSizeCount]>
void BM_MallocTemp(benchmark::State& state)
{
    int next = 0;
    for (auto _ : state) {
        void* blocks[kDepth];
        for (void*& block : blocks) {
            block = std::malloc(static_cast<std::size_t>(sizes[next++ % kSizeCount]));
            benchmark::DoNotOptimize(block);
        }
        for (int i = kDepth - 1; i >= 0; --i)
            std::free(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kDepth);
}
BENCHMARK(BM_MallocTemp<kSizes>)->Name("BM_MallocTemp/small");
BENCHMARK(BM_MallocTemp<kScratchSizes>)->Name("BM_MallocTemp/scratch");

} // namespace
