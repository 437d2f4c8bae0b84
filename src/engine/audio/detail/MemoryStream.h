#pragma once

#include <cstddef>
#include <string>

namespace Audio {

// A whole file in memory as the decoders' read callbacks see it. Reads never go past the
// end of the bytes: a request is cut to what is left.
struct MemoryStream {
    const std::string* bytes = nullptr;
    size_t position = 0;
};

// Copies up to length bytes to destination and advances; 0 at the end. errno is EFAULT for
// a null destination, 0 for an empty request and EBADF for a stream with no data.
size_t ReadMemoryStream(void* stream, void* destination, size_t length);

// The read callbacks the decoders take.
int OpusReadCallback(void* stream, unsigned char* destination, int length);
size_t VorbisReadCallback(void* destination, size_t itemSize, size_t itemCount, void* stream);

} // namespace Audio
