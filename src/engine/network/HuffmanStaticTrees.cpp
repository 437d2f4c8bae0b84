#include <cstdint>

#include "engine/network/Huffman.h"
#include "engine/network/detail/FixedCode.h"
#include "engine/network/detail/TreeImage.h"

namespace {

// The tree the adaptive coder grows from the frequency table, grown once by the build.
constexpr HuffTreeImage kStaticTreeImage = {
#include "engine/network/detail/HuffmanStaticTree.inc"
};

// The codes read off the tree, and the table that decodes the next tableBits bits of a
// stream in one look-up. Checked while compiling: a code longer than the table, a tree that
// is not prefix-free or one that leaves an index without a symbol stops the build.
constexpr HuffFixedCode FixedCodeOf(const HuffTreeImage& tree)
{
    HuffFixedCode fixed{};
    int longest = 0;
    for (int symbol = 0; symbol <= kHuffEscape; symbol++) {
        int index = tree.leafOf[symbol];
        if (index < 0)
            throw "every symbol of the static tree has a leaf";
        bool leafFirst[HuffFixedCode::kMaxTableBits] = {};
        int depth = 0;
        for (int parent = tree.nodes[index].parent; parent >= 0; parent = tree.nodes[index].parent) {
            if (depth == HuffFixedCode::kMaxTableBits)
                throw "a code of the static tree is longer than the decode table";
            leafFirst[depth++] = tree.nodes[parent].right == index;
            index = parent;
        }
        uint32_t code = 0;
        for (int bit = 0; bit < depth; bit++)
            code |= static_cast<uint32_t>(leafFirst[depth - 1 - bit]) << bit;
        fixed.code[symbol] = code;
        fixed.length[symbol] = static_cast<uint8_t>(depth);
        if (depth > longest)
            longest = depth;
    }
    fixed.tableBits = longest;

    // Every index whose low bits are a symbol's code decodes to that symbol. The tree is full
    // (every internal node has two children), so the codes cover every index exactly once.
    // The whole table is filled even if the longest code were shorter than it, so that readers
    // may index it with kMaxTableBits bits, a constant.
    bool filled[1 << HuffFixedCode::kMaxTableBits] = {};
    const uint32_t size = 1u << HuffFixedCode::kMaxTableBits;
    for (int symbol = 0; symbol <= kHuffEscape; symbol++) {
        const int length = fixed.length[symbol];
        for (uint32_t high = 0; high < (size >> length); high++) {
            const uint32_t index = fixed.code[symbol] | (high << length);
            if (filled[index])
                throw "the codes of the static tree are prefix-free";
            filled[index] = true;
            fixed.decode[index] = {static_cast<uint16_t>(symbol), static_cast<uint8_t>(length)};
        }
    }
    for (uint32_t index = 0; index < size; index++) {
        if (!filled[index])
            throw "the codes of the static tree leave no gaps";
    }
    return fixed;
}

// Message coding never changes the static trees, so they are laid down read-only. Sender and
// receiver each have their own, grown alike.
constinit const huffTree_t g_compressionTree(kStaticTreeImage);
constinit const huffTree_t g_decompressionTree(kStaticTreeImage);

bool g_initialised = false;

} // namespace

constinit const HuffFixedCode g_huffFixedCode = FixedCodeOf(kStaticTreeImage);

void Huff_Init()
{
    g_initialised = true;
}

bool Huff_IsInitialised()
{
    return g_initialised;
}

const huffTree_t& Huff_CompressionTree()
{
    return g_compressionTree;
}

const huffTree_t& Huff_DecompressionTree()
{
    return g_decompressionTree;
}

const HuffFixedCode& Huff_FixedCode()
{
    return g_huffFixedCode;
}
