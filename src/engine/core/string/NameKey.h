#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "engine/core/string/StringRef.h"

// The key of every table of names that ignores case: commands, cvars, aliases and package
// files. ASCII letters fold; bytes 0x80-0xFF compare as themselves. Folding and comparing go
// eight bytes at a time, and live in this header so that each table's lookup inlines them:
// left to itself the compiler keeps the compare and the hash out of line, and the lookups
// then measure up to twice as slow (CmdBench, CvarBench, PakReadBench).
namespace Str {

namespace detail {

inline constexpr uint64_t kOnes = 0x0101010101010101ull;
inline constexpr uint64_t kHighBits = 0x80 * kOnes;

// Lowers the ASCII capitals among eight bytes at once; other bytes stay as they are. No
// byte's sum carries into the next: seven bits plus 0x3f stay below 0x100.
inline uint64_t LowerWord(uint64_t word)
{
    uint64_t sevenBits = word & ~kHighBits;
    uint64_t atLeastA = sevenBits + (0x80 - 'A') * kOnes;
    uint64_t aboveZ = sevenBits + (0x80 - 'Z' - 1) * kOnes;
    uint64_t capitals = atLeastA & ~aboveZ & ~word & kHighBits;
    return word | (capitals >> 2);
}

inline uint64_t LoadFullWord(const char* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

inline uint64_t LoadHalfWord(const char* bytes)
{
    uint32_t half;
    std::memcpy(&half, bytes, 4);
    return half;
}

inline uint64_t LoadByte(const char* bytes)
{
    return static_cast<unsigned char>(*bytes);
}

// The first `length` (0-7) bytes as the low bytes of a word, the rest zero. Overlapping
// loads instead of a loop over the bytes: short names are common, and their lengths vary
// too much for a loop's branches to be predicted.
inline uint64_t LoadShort(const char* bytes, size_t length)
{
    if (length >= 4)
        return LoadHalfWord(bytes) | LoadHalfWord(bytes + length - 4) << (8 * (length - 4));
    if (length == 0)
        return 0;
    return LoadByte(bytes) | LoadByte(bytes + length / 2) << (8 * (length / 2))
        | LoadByte(bytes + length - 1) << (8 * (length - 1));
}

// The last (size % 8) bytes of the text, zero-padded: a text of eight bytes or more reloads
// its last eight and shifts.
inline uint64_t LoadTail(StringRef text)
{
    size_t rest = text.size() % 8;
    if (rest == 0)
        return 0;
    if (text.size() >= 8)
        return LoadFullWord(text.data() + text.size() - 8) >> (8 * (8 - rest));
    return LoadShort(text.data(), rest);
}

// No early exit: in a table the names compared are nearly always equal (their hashes
// were), and a loop without exits costs fewer mispredicted branches.
[[gnu::always_inline]] inline bool EqualFolded(const char* a, const char* b, size_t length)
{
    if (length < 8)
        return LowerWord(LoadShort(a, length)) == LowerWord(LoadShort(b, length));
    // The last word overlaps the one before it rather than being padded.
    size_t last = length - 8;
    uint64_t differ = 0;
    for (size_t offset = 0; offset < last; offset += 8)
        differ |= LowerWord(LoadFullWord(a + offset)) ^ LowerWord(LoadFullWord(b + offset));
    differ |= LowerWord(LoadFullWord(a + last)) ^ LowerWord(LoadFullWord(b + last));
    return differ == 0;
}

} // namespace detail

[[nodiscard, gnu::always_inline]] inline bool IsIEqual(StringRef a, StringRef b)
{
    return a.size() == b.size() && detail::EqualFolded(a.data(), b.data(), a.size());
}

// Texts that IsIEqual calls equal hash alike.
[[nodiscard, gnu::always_inline]] inline size_t HashIgnoringCase(StringRef text)
{
    using detail::LoadFullWord;
    using detail::LowerWord;
    // Each word gets its own multiplier, so the products do not wait on each other; the
    // final mix spreads every input bit over the result.
    constexpr uint64_t kMultipliers[4] = {
        0x9e3779b97f4a7c15ull, 0xc2b2ae3d27d4eb4full, 0x165667b19e3779f9ull, 0xff51afd7ed558ccdull };
    uint64_t hash = text.size() * 0xd6e8feb86659fd93ull;
    size_t full = text.size() / 8 * 8;
    size_t index = 0;
    for (size_t offset = 0; offset < full; offset += 8, ++index)
        hash += (LowerWord(LoadFullWord(text.data() + offset)) + index) * kMultipliers[index % 4];
    if (full != text.size())
        hash += (LowerWord(detail::LoadTail(text)) + index) * kMultipliers[index % 4];
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 33;
    return static_cast<size_t>(hash);
}

// Lookups take a view, so none builds a string. The hash is deliberately not noexcept: the
// standard containers then keep each node's hash and compare it before the names, instead
// of hashing every node they pass.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const { return HashIgnoringCase(name); }
};
struct NameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return IsIEqual(a, b); }
};

} // namespace Str
