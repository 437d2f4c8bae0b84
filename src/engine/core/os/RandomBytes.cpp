#include "engine/core/os/RandomBytes.h"

#include <cerrno>
#include <cstring>

#include <sys/random.h>

#include "engine/core/errors/Errors.h"
#include "engine/core/detail/RandomBytesTesting.h"

namespace Sys {

namespace {

ssize_t SystemGetrandom(void* buffer, size_t size, unsigned flags)
{
    return ::getrandom(buffer, size, flags);
}

detail::GetrandomFunction getrandomFunction = &SystemGetrandom;

} // namespace

void GenRandomBytes(void* buffer, size_t size)
{
    auto* position = static_cast<uint8_t*>(buffer);
    // Without GRND_NONBLOCK only until the pool has been initialised once: from then on
    // getrandom never blocks, and early in boot waiting is the only way to honest bytes.
    unsigned flags = GRND_NONBLOCK;
    while (size > 0) {
        ssize_t count = getrandomFunction(position, size, flags);
        if (count >= 0) {
            position += count;
            size -= static_cast<size_t>(count);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN && flags == GRND_NONBLOCK) {
            flags = 0;
            continue;
        }
        Error("Failed getrandom syscall: %s", std::strerror(errno));
    }
}

void RandomBytesCallback(void*, size_t size, uint8_t* destination)
{
    GenRandomBytes(destination, size);
}

namespace detail {

void SetGetrandomFunction(GetrandomFunction function)
{
    getrandomFunction = function ? function : &SystemGetrandom;
}

} // namespace detail

} // namespace Sys
