#pragma once

#include <cstddef>
#include <cstdint>

namespace Sys {

// Fills the whole buffer with random bytes from the kernel. Short counts and interruptions
// are carried on; while the kernel's pool is not yet initialised it waits for it. Any other
// failure is fatal: "Failed getrandom syscall: %s". Safe on any thread.
void GenRandomBytes(void* buffer, size_t size);

// The same in the shape of Nettle's random callback; the context is ignored.
void RandomBytesCallback(void* context, size_t size, uint8_t* destination);

} // namespace Sys
