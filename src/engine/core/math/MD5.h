#pragma once

#include <cstdint>

// MD5 (RFC 1321) over a whole buffer in one pass, in the two forms the engine uses.

// The digest read as four little-endian 32-bit words, combined with exclusive or.
[[nodiscard]] std::uint32_t Com_BlockChecksum(const void* buffer, int length);

// Appends the digest as 32 upper-case hexadecimal digits to the text already in out, whose
// capacity (terminating NUL included) is outSize; what does not fit is cut.
void Com_MD5HexDigest(const void* buffer, int length, char* out, int outSize);
