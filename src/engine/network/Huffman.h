#pragma once

#include <cstdint>

struct msg_t;
struct huffNode_t;
struct HuffTreeImage;

// Symbols of the coder: 0..255 are byte values.
constexpr int32_t kHuffEscape = 256; // leaf standing for every byte value not yet in the tree
constexpr int32_t kHuffInternal = 257; // marks an internal node
constexpr int32_t kHuffMaxNodes = 768; // a tree needs at most 513: escape, 256 leaves, 256 internal nodes

// A block's leader cell: every node of a run of equal weight points to the same cell, which
// names the member furthest along the weight list. Released cells chain through nextFree.
struct huffCell_t {
    huffNode_t* leader;
    huffCell_t* nextFree;
};

struct huffNode_t {
    huffNode_t* left; // child reached by a 0 bit
    huffNode_t* right; // child reached by a 1 bit
    huffNode_t* parent; // null at the root
    huffNode_t* next; // weight list, towards heavier nodes
    huffNode_t* prev;
    huffCell_t* leaderCell;
    int32_t weight;
    int32_t symbol;
};

// One adaptive tree in a fixed-size record: it points into itself, so it is never copied, and
// it never touches the heap, so a short-lived tree can sit on the stack.
struct huffTree_t {
    huffTree_t() = default;
    // Lays a tree down from its image, at compile time for the static trees.
    explicit constexpr huffTree_t(const HuffTreeImage& image);
    huffTree_t(const huffTree_t&) = delete;
    huffTree_t& operator=(const huffTree_t&) = delete;

    int32_t nodesUsed;
    int32_t cellsUsed;
    huffNode_t* root;
    huffNode_t* listHead; // always the escape leaf, the lightest node
    huffNode_t* leafOf[257]; // null while a byte value has not occurred; [256] is the escape leaf
    huffCell_t* freeCells;
    huffNode_t nodes[kHuffMaxNodes];
    huffCell_t cells[kHuffMaxNodes];
};

// A bit stream over a caller's buffer. Bit p is bit (p mod 8), from the least significant end,
// of byte p div 8. Writing at a byte boundary clears that byte first; other positions OR the
// bit in. Reads beyond sizeBytes give 0 bits and writes beyond it only mark `overran`, so a
// coder can never leave the buffer.
struct HuffBitStream {
    uint8_t* data;
    int64_t sizeBytes;
    int64_t cursor; // bit position
    bool overran;

    void PutBit(int bit);
    [[nodiscard]] int GetBit();
};

// Resets a tree to its fresh state: a lone escape leaf as root and list head.
void Huff_ResetTree(huffTree_t& tree);

// The adaptive update for one occurrence of a byte value.
void Huff_AddRef(huffTree_t& tree, uint8_t symbol);

// Writes the code bits of the path from the root down to child (below node), root first.
void Huff_Transmit(const huffNode_t* node, const huffNode_t* child, HuffBitStream& out);

// Writes the code of a byte value; a value without a leaf goes as the escape code plus its
// 8 bits, most significant first.
void Huff_OffsetTransmit(const huffTree_t& tree, int32_t symbol, HuffBitStream& out);

// Walks the tree from the root; returns the leaf's symbol (kHuffEscape included), or 0 when
// a child is missing.
[[nodiscard]] int32_t Huff_Receive(const huffTree_t& tree, HuffBitStream& in);

// The two static trees of packed messages, grown from the fixed frequency table, are laid
// down when the program is built; this marks them as in use. Main thread only.
void Huff_Init();
[[nodiscard]] bool Huff_IsInitialised();
[[nodiscard]] const huffTree_t& Huff_CompressionTree();
[[nodiscard]] const huffTree_t& Huff_DecompressionTree();

// Whole-packet coding of a message after its first `offset` bytes, which stay as they are:
//   [offset bytes untouched][length: 16 bits big-endian][adaptive codes][zero bits to a byte, then one more 0 byte]
// Huff_Compress refuses a packet whose coded form would not fit in the message's capacity
// (or whose length does not fit in 16 bits): it sets `overflowed` and changes nothing else.
void Huff_Compress(msg_t* msg, int32_t offset = 12);
// Decodes at most maxsize - offset bytes; bytes the input runs short of come out as 0.
void Huff_Decompress(msg_t* msg, int32_t offset = 12);
