#pragma once

#include <cstdint>

// The static trees of packed messages never change, so their codes are kept as tables, built
// when the program is compiled: the coder writes a byte's code in one step and decodes a
// symbol from one look-up of the next tableBits bits, instead of walking the tree bit by bit.
struct HuffFixedCode {
    static constexpr int kMaxTableBits = 11; // the longest code of the static trees

    struct Entry {
        uint16_t symbol; // 0..255, or kHuffEscape
        uint8_t length; // code length in bits
    };

    uint32_t code[257]; // the code in stream order: its first bit is bit 0
    uint8_t length[257];
    int tableBits; // longest code of the decompression tree
    // Indexed by the next tableBits bits of the stream, or as well by the next kMaxTableBits:
    // an index decodes as its low tableBits bits do.
    Entry decode[1 << kMaxTableBits];
};

// Constant from the start of the process.
extern const HuffFixedCode g_huffFixedCode;
[[nodiscard]] const HuffFixedCode& Huff_FixedCode();
