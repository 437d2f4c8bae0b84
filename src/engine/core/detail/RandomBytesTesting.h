#pragma once

#include <cstddef>

#include <sys/types.h>

// Seam of the random-bytes source that only its own tests use.
namespace Sys::detail {

// Stands in for the getrandom system call (same arguments, result and errno). nullptr
// restores the real call.
using GetrandomFunction = ssize_t (*)(void* buffer, size_t size, unsigned flags);
void SetGetrandomFunction(GetrandomFunction function);

} // namespace Sys::detail
