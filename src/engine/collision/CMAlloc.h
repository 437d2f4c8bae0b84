#pragma once

#include <cstddef>

// The memory of the collision model: blocks that live until the model is released as a whole.

// Zeroed memory recorded for release. Out of memory is fatal ("CM_Alloc: Out of memory").
[[nodiscard]] void* CM_Alloc(size_t size);

// A zeroed table of count records.
template <typename T>
[[nodiscard]] T* CM_AllocArray(size_t count)
{
    return static_cast<T*>(CM_Alloc(count * sizeof(T)));
}

// Releases every block of CM_Alloc (before each load and at server shut-down).
void CM_FreeAllocations();
