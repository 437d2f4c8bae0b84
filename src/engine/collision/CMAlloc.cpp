#include "engine/collision/CMAlloc.h"

#include <cstdlib>
#include <vector>

#include "engine/core/errors/Errors.h"

namespace {

// Never destroyed: the model may still be loaded when the process exits, and its blocks must
// stay reachable (`cm` does not point at every one of them) until then.
std::vector<void*>& Allocations()
{
    static auto* allocations = new std::vector<void*>;
    return *allocations;
}

} // namespace

void* CM_Alloc(size_t size)
{
    // calloc of 0 bytes may return null; one byte keeps "null" meaning "out of memory".
    void* block = std::calloc(1, size ? size : 1);
    if (!block)
        Sys::Error("CM_Alloc: Out of memory");
    Allocations().push_back(block);
    return block;
}

void CM_FreeAllocations()
{
    for (void* block : Allocations())
        std::free(block);
    Allocations().clear();
}
