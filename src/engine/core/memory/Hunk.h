#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The hunk: one block reserved at start-up (com_hunkMegs megabytes) from which the renderer takes
// permanent allocations, freed only all at once by Hunk_Clear, and temporary blocks, freed strictly
// last-in first-out. The two kinds grow towards each other from the two ends of the block, and
// which end serves which kind may swap while no temporary block is live. Single-threaded.

// Start-up: reserves the block of com_hunkMegs megabytes (fatal "Hunk data failed to allocate
// %iMB" when it cannot), then clears it and publishes com_hunkused.
void Hunk_Init();
// The same with a size of the caller's instead of the cvar's (tests and benchmarks, whose
// blocks are smaller than the cvar's range allows).
void Hunk_Init(std::int64_t megabytes);

// Frees the block; afterwards Hunk_Alloc is fatal again until the next Hunk_Init.
void Hunk_Shutdown();

// Zeroed permanent memory aligned to 32 bytes, valid until the next Hunk_Clear. A request that
// does not fit, or a negative size, drops with "Hunk_Alloc failed on %i". The second argument is
// accepted for the renderer's import table and ignored.
[[nodiscard]] void* Hunk_Alloc(int size, int preference);

// A temporary block, 8-byte granular, not zeroed. Drops with "Hunk_AllocateTempMemory: failed on
// %i" when it does not fit or the size is negative.
[[nodiscard]] void* Hunk_AllocateTempMemory(int size);

// Frees a temporary block. A block that is not the last one stays in use until Hunk_Clear; a
// pointer that is not a live temporary block is fatal ("Hunk_FreeTempMemory: bad magic").
void Hunk_FreeTempMemory(void* block);

// Discards every permanent allocation and temporary block.
void Hunk_Clear();

// Byte counts of one end of the hunk, each measured from that end.
struct HunkSide {
    std::int64_t permanent = 0;
    std::int64_t temp = 0; // permanent allocations plus temporary blocks
    std::int64_t tempHighwater = 0;
};

struct HunkUsage {
    std::int64_t total = 0;
    HunkSide low;
    HunkSide high;
};

[[nodiscard]] HunkUsage Hunk_Usage();

// The lines of the meminfo report, in order.
[[nodiscard]] std::vector<std::string> Hunk_MemInfoLines();

// The meminfo command: logs the report at Notice through the default logger.
void Hunk_MemInfo();
