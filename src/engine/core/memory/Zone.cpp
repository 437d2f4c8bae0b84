/*
 * Wraps calloc, malloc and posix_memalign; the first two stop in Sys::Error on exhaustion, the
 * aligned one returns null.
 */
#include "engine/core/memory/Zone.h"

#include <cstdlib>

#include "engine/core/errors/Errors.h"

void* Z_Malloc(std::size_t size)
{
    void* block = std::calloc(1, size);
    // Null is a legal answer to a size of 0.
    if (block == nullptr && size != 0)
        Sys::Error("Z_Malloc: Out of memory");
    return block;
}

void* Z_AllocUninit(std::size_t size)
{
    void* block = std::malloc(size);
    if (block == nullptr && size != 0)
        Sys::Error("Z_AllocUninit: Out of memory");
    return block;
}

void* Z_AllocAligned64(std::size_t size)
{
    void* block = nullptr;
    if (posix_memalign(&block, 64, size) != 0)
        return nullptr;
    return block;
}
