/*
 * Computes the MD5 digest of a buffer in memory and gives it out as a folded 32-bit checksum or as
 * hexadecimal text. ComputeDigest first runs the whole 64-byte blocks straight from the caller's
 * buffer, then the remaining bytes with their padding from a small local array. Both runs go
 * through ProcessBlocks, which carries the result from one to the next in a State. Nothing is kept
 * between calls.
 */
#include "engine/core/math/MD5.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstring>

namespace {

using Digest = std::array<std::uint8_t, 16>;

// The running digest, starting from the initial values MD5 prescribes. Each message needs a fresh
// one, and all of its blocks must pass through it in order.
struct State {
    std::uint32_t a = 0x67452301;
    std::uint32_t b = 0xefcdab89;
    std::uint32_t c = 0x98badcfe;
    std::uint32_t d = 0x10325476;
};

// n must lie between 1 and 31, since shifting a 32-bit value by 32 is undefined. The steps use 4
// to 23.
constexpr std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Copying the bytes allows any alignment, which matters because the caller's buffer may start
// anywhere.
inline std::uint32_t LoadLittleEndian(const std::uint8_t* p)
{
    std::uint32_t word;
    std::memcpy(&word, p, 4); // x86-64 is little-endian, as MD5's words are
    return word;
}

// One round step: a = b + ((a + f(b, c, d) + x + t) <<< s).
#define MD5_STEP(f, a, b, c, d, x, t, s)                  \
    do {                                                  \
        a += f(b, c, d) + (x) + (t);                      \
        a = RotateLeft(a, s) + (b);                       \
    } while (0)

// Takes each bit from y where x is 1 and from z where x is 0. With x = 1100, y = 1010 and z = 0110
// the result is 1010.
inline std::uint32_t F(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return z ^ (x & (y ^ z)); }
// The same choice with z as the selector: x where z is 1, y where it is 0.
inline std::uint32_t G(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (z & (x ^ y)); }
inline std::uint32_t H(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return x ^ y ^ z; }
inline std::uint32_t I(std::uint32_t x, std::uint32_t y, std::uint32_t z) { return y ^ (x | ~z); }

// Processes `count` consecutive 64-byte blocks. The steps are written out: a loop over a table
// of shifts and constants costs about a third of the speed.
void ProcessBlocks(State& state, const std::uint8_t* data, std::size_t count)
{
    // Works on local copies that are written back after the last block; a count of 0 leaves the
    // state as it was.
    std::uint32_t a = state.a, b = state.b, c = state.c, d = state.d;
    for (; count > 0; --count, data += 64) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = LoadLittleEndian(data + 4 * i);
        // The values before the block are added to the outcome of its 64 steps, which chains each
        // block to those before it.
        const std::uint32_t aa = a, bb = b, cc = c, dd = d;

        // Each step changes only its first variable and reads the ones just changed, so the steps
        // cannot be reordered. The variables rotate by one place per step. This first round takes
        // the words in order.
        MD5_STEP(F, a, b, c, d, x[0], 0xd76aa478, 7);
        MD5_STEP(F, d, a, b, c, x[1], 0xe8c7b756, 12);
        MD5_STEP(F, c, d, a, b, x[2], 0x242070db, 17);
        MD5_STEP(F, b, c, d, a, x[3], 0xc1bdceee, 22);
        MD5_STEP(F, a, b, c, d, x[4], 0xf57c0faf, 7);
        MD5_STEP(F, d, a, b, c, x[5], 0x4787c62a, 12);
        MD5_STEP(F, c, d, a, b, x[6], 0xa8304613, 17);
        MD5_STEP(F, b, c, d, a, x[7], 0xfd469501, 22);
        MD5_STEP(F, a, b, c, d, x[8], 0x698098d8, 7);
        MD5_STEP(F, d, a, b, c, x[9], 0x8b44f7af, 12);
        MD5_STEP(F, c, d, a, b, x[10], 0xffff5bb1, 17);
        MD5_STEP(F, b, c, d, a, x[11], 0x895cd7be, 22);
        MD5_STEP(F, a, b, c, d, x[12], 0x6b901122, 7);
        MD5_STEP(F, d, a, b, c, x[13], 0xfd987193, 12);
        MD5_STEP(F, c, d, a, b, x[14], 0xa679438e, 17);
        MD5_STEP(F, b, c, d, a, x[15], 0x49b40821, 22);

        // The second round starts at word 1 and goes on by 5 modulo 16: 1, 6, 11, 0.
        MD5_STEP(G, a, b, c, d, x[1], 0xf61e2562, 5);
        MD5_STEP(G, d, a, b, c, x[6], 0xc040b340, 9);
        MD5_STEP(G, c, d, a, b, x[11], 0x265e5a51, 14);
        MD5_STEP(G, b, c, d, a, x[0], 0xe9b6c7aa, 20);
        MD5_STEP(G, a, b, c, d, x[5], 0xd62f105d, 5);
        MD5_STEP(G, d, a, b, c, x[10], 0x02441453, 9);
        MD5_STEP(G, c, d, a, b, x[15], 0xd8a1e681, 14);
        MD5_STEP(G, b, c, d, a, x[4], 0xe7d3fbc8, 20);
        MD5_STEP(G, a, b, c, d, x[9], 0x21e1cde6, 5);
        MD5_STEP(G, d, a, b, c, x[14], 0xc33707d6, 9);
        MD5_STEP(G, c, d, a, b, x[3], 0xf4d50d87, 14);
        MD5_STEP(G, b, c, d, a, x[8], 0x455a14ed, 20);
        MD5_STEP(G, a, b, c, d, x[13], 0xa9e3e905, 5);
        MD5_STEP(G, d, a, b, c, x[2], 0xfcefa3f8, 9);
        MD5_STEP(G, c, d, a, b, x[7], 0x676f02d9, 14);
        MD5_STEP(G, b, c, d, a, x[12], 0x8d2a4c8a, 20);

        // The third round starts at word 5 and goes on by 3 modulo 16: 5, 8, 11, 14, 1.
        MD5_STEP(H, a, b, c, d, x[5], 0xfffa3942, 4);
        MD5_STEP(H, d, a, b, c, x[8], 0x8771f681, 11);
        MD5_STEP(H, c, d, a, b, x[11], 0x6d9d6122, 16);
        MD5_STEP(H, b, c, d, a, x[14], 0xfde5380c, 23);
        MD5_STEP(H, a, b, c, d, x[1], 0xa4beea44, 4);
        MD5_STEP(H, d, a, b, c, x[4], 0x4bdecfa9, 11);
        MD5_STEP(H, c, d, a, b, x[7], 0xf6bb4b60, 16);
        MD5_STEP(H, b, c, d, a, x[10], 0xbebfbc70, 23);
        MD5_STEP(H, a, b, c, d, x[13], 0x289b7ec6, 4);
        MD5_STEP(H, d, a, b, c, x[0], 0xeaa127fa, 11);
        MD5_STEP(H, c, d, a, b, x[3], 0xd4ef3085, 16);
        MD5_STEP(H, b, c, d, a, x[6], 0x04881d05, 23);
        MD5_STEP(H, a, b, c, d, x[9], 0xd9d4d039, 4);
        MD5_STEP(H, d, a, b, c, x[12], 0xe6db99e5, 11);
        MD5_STEP(H, c, d, a, b, x[15], 0x1fa27cf8, 16);
        MD5_STEP(H, b, c, d, a, x[2], 0xc4ac5665, 23);

        // The fourth round starts at word 0 and goes on by 7 modulo 16: 0, 7, 14, 5.
        MD5_STEP(I, a, b, c, d, x[0], 0xf4292244, 6);
        MD5_STEP(I, d, a, b, c, x[7], 0x432aff97, 10);
        MD5_STEP(I, c, d, a, b, x[14], 0xab9423a7, 15);
        MD5_STEP(I, b, c, d, a, x[5], 0xfc93a039, 21);
        MD5_STEP(I, a, b, c, d, x[12], 0x655b59c3, 6);
        MD5_STEP(I, d, a, b, c, x[3], 0x8f0ccc92, 10);
        MD5_STEP(I, c, d, a, b, x[10], 0xffeff47d, 15);
        MD5_STEP(I, b, c, d, a, x[1], 0x85845dd1, 21);
        MD5_STEP(I, a, b, c, d, x[8], 0x6fa87e4f, 6);
        MD5_STEP(I, d, a, b, c, x[15], 0xfe2ce6e0, 10);
        MD5_STEP(I, c, d, a, b, x[6], 0xa3014314, 15);
        MD5_STEP(I, b, c, d, a, x[13], 0x4e0811a1, 21);
        MD5_STEP(I, a, b, c, d, x[4], 0xf7537e82, 6);
        MD5_STEP(I, d, a, b, c, x[11], 0xbd3af235, 10);
        MD5_STEP(I, c, d, a, b, x[2], 0x2ad7d2bb, 15);
        MD5_STEP(I, b, c, d, a, x[9], 0xeb86d391, 21);

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state.a = a;
    state.b = b;
    state.c = c;
    state.d = d;
}

#undef MD5_STEP

Digest ComputeDigest(const void* buffer, int length)
{
    assert(length >= 0 && "a buffer length cannot be negative");
    const auto* data = static_cast<const std::uint8_t*>(buffer);
    const auto size = static_cast<std::size_t>(length);

    State state;
    const std::size_t whole = size / 64;
    ProcessBlocks(state, data, whole);

    // Padding: 0x80, zeros up to 56 mod 64, then the length in bits as a little-endian u64.
    std::uint8_t tail[128] = {};
    const std::size_t rest = size - whole * 64;
    // An empty message may come with a null buffer, which memcpy must not be given even for zero
    // bytes.
    if (rest > 0)
        std::memcpy(tail, data + whole * 64, rest);
    tail[rest] = 0x80;
    // The marker takes one byte and the length eight. 55 left-over bytes just fit, as 55 + 1 + 8 =
    // 64; with 56 a second block is needed.
    const std::size_t tailSize = rest < 56 ? 64 : 128;
    const std::uint64_t bits = static_cast<std::uint64_t>(size) * 8;
    // Lowest byte first: a 3-byte message has 24 bits, so tail[56] is 24 and the seven bytes after
    // it are 0.
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    ProcessBlocks(state, tail, tailSize / 64);

    Digest digest;
    const std::uint32_t words[4] = {state.a, state.b, state.c, state.d};
    std::memcpy(digest.data(), words, sizeof words);
    return digest;
}

} // namespace

// Reading the digest bytes back gives the four words of the final state, so the result is a ^ b ^
// c ^ d.
std::uint32_t Com_BlockChecksum(const void* buffer, int length)
{
    const Digest digest = ComputeDigest(buffer, length);
    std::uint32_t sum = 0;
    for (int i = 0; i < 4; ++i)
        sum ^= LoadLittleEndian(digest.data() + 4 * i);
    return sum;
}

// out must hold text on entry, since the digits go after it; a caller wanting only the digest
// passes an empty text. With "key:" and a size of 8, three digits fit and the result is "key:900".
// A size of 0 or less leaves out untouched.
void Com_MD5HexDigest(const void* buffer, int length, char* out, int outSize)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const Digest digest = ComputeDigest(buffer, length);
    if (outSize <= 0)
        return;
    // Bounded append: the capacity counts the terminating NUL, and what does not fit is cut.
    const auto capacity = static_cast<std::size_t>(outSize);
    // The search for the end stops at the capacity, so a text without a terminator is not read
    // beyond it.
    std::size_t used = strnlen(out, capacity);
    if (used >= capacity)
        return; // not a terminated text within its capacity: nothing can be appended
    for (std::uint8_t byte : digest) {
        for (char digit : {kDigits[byte >> 4], kDigits[byte & 15]}) {
            // used stays below the capacity throughout, so there is room for the terminating NUL
            // whichever way the loop ends.
            if (used + 1 >= capacity) {
                out[used] = '\0';
                return;
            }
            out[used++] = digit;
        }
    }
    out[used] = '\0';
}
