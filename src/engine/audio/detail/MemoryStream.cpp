#include "engine/audio/detail/MemoryStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace Audio {

size_t ReadMemoryStream(void* stream, void* destination, size_t length)
{
    // The decoders read errno after a short read to tell the end from a failure.
    auto* memory = static_cast<MemoryStream*>(stream);
    if (!memory || !memory->bytes) {
        errno = EBADF;
        return 0;
    }
    if (!destination) {
        errno = EFAULT;
        return 0;
    }
    errno = 0;
    if (length == 0 || memory->position >= memory->bytes->size())
        return 0;
    size_t count = std::min(length, memory->bytes->size() - memory->position);
    std::memcpy(destination, memory->bytes->data() + memory->position, count);
    memory->position += count;
    return count;
}

int OpusReadCallback(void* stream, unsigned char* destination, int length)
{
    if (length < 0)
        length = 0;
    return static_cast<int>(ReadMemoryStream(stream, destination, static_cast<size_t>(length)));
}

size_t VorbisReadCallback(void* destination, size_t itemSize, size_t itemCount, void* stream)
{
    // An item size of 0 asks for nothing, and the product must not wrap around.
    size_t length = 0;
    if (itemSize != 0)
        length = itemCount > SIZE_MAX / itemSize ? SIZE_MAX : itemSize * itemCount;
    size_t copied = ReadMemoryStream(stream, destination, length);
    if (copied == 0)
        return 0;
    return (copied + itemSize - 1) / itemSize;
}

} // namespace Audio
