#pragma once

#include <cstddef>

// Zone allocation: the C heap with the engine's failure rule. Both results are freed with free().

// Zeroed memory from calloc. Running out of memory is fatal ("Z_Malloc: Out of memory"); a size
// of 0 returns whatever calloc gives for it.
[[nodiscard]] void* Z_Malloc(std::size_t size);

// The same without the zeroing, for blocks that the caller fills whole. Running out of memory
// is fatal ("Z_AllocUninit: Out of memory").
[[nodiscard]] void* Z_AllocUninit(std::size_t size);

// Memory aligned to 64 bytes, not zeroed; null on failure, which the caller reports.
[[nodiscard]] void* Z_AllocAligned64(std::size_t size);
