#include "engine/network/Huffman.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "engine/core/errors/Errors.h"
#include "engine/network/Message.h"
#include "engine/network/detail/TreeImage.h"

namespace {

// How often each byte value is added to the static trees. Part of the wire format; the list
// is shared with the reference coder of the tests, so it is written once.
constexpr int32_t kByteFrequencies[] = {
#include "HuffmanFrequencies.inc"
};
static_assert(std::size(kByteFrequencies) == 256, "HuffmanFrequencies.inc must list one count per byte value");

huffCell_t* TakeCell(huffTree_t& tree)
{
    if (huffCell_t* cell = tree.freeCells) {
        tree.freeCells = cell->nextFree;
        cell->nextFree = nullptr;
        return cell;
    }
    // A tree never has more blocks than nodes, and emptied cells are reused.
    if (tree.cellsUsed >= kHuffMaxNodes)
        Sys::Error("Huff_AddRef: out of leader cells");
    return &tree.cells[tree.cellsUsed++];
}

void ReleaseCell(huffTree_t& tree, huffCell_t* cell)
{
    cell->leader = nullptr;
    cell->nextFree = tree.freeCells;
    tree.freeCells = cell;
}

huffNode_t* TakeNode(huffTree_t& tree)
{
    if (tree.nodesUsed >= kHuffMaxNodes)
        Sys::Error("Huff_AddRef: out of nodes");
    return &tree.nodes[tree.nodesUsed++];
}

// Puts a new node of weight 1 right behind the list head (the escape leaf, weight 0).
void InsertBehindHead(huffTree_t& tree, huffNode_t* node)
{
    huffNode_t* following = tree.listHead->next;
    node->next = following;
    if (following && following->weight == 1) {
        following->prev = node;
        node->leaderCell = following->leaderCell;
    } else {
        if (following)
            following->prev = node;
        node->leaderCell = TakeCell(tree);
        node->leaderCell->leader = node;
    }
    tree.listHead->next = node;
    node->prev = tree.listHead;
}

// The slot in the code tree that holds node: its parent's child pointer, or the root.
huffNode_t** SlotOf(huffTree_t& tree, huffNode_t* node)
{
    huffNode_t* parent = node->parent;
    if (!parent)
        return &tree.root;
    return parent->left == node ? &parent->left : &parent->right;
}

// Each node takes the other's place in the code tree. Both slots are found before either is
// written, so two siblings trade sides too.
void SwapInTree(huffTree_t& tree, huffNode_t* a, huffNode_t* b)
{
    huffNode_t** slotA = SlotOf(tree, a);
    huffNode_t** slotB = SlotOf(tree, b);
    *slotA = b;
    *slotB = a;
    std::swap(a->parent, b->parent);
}

void SwapInList(huffNode_t* a, huffNode_t* b)
{
    if (a->next == b || b->next == a) {
        if (b->next == a)
            std::swap(a, b);
        // Now the order is: before, a, b, after.
        huffNode_t* before = a->prev;
        huffNode_t* after = b->next;
        if (before)
            before->next = b;
        if (after)
            after->prev = a;
        b->prev = before;
        b->next = a;
        a->prev = b;
        a->next = after;
        return;
    }
    std::swap(a->next, b->next);
    std::swap(a->prev, b->prev);
    if (a->next)
        a->next->prev = a;
    if (a->prev)
        a->prev->next = a;
    if (b->next)
        b->next->prev = b;
    if (b->prev)
        b->prev->next = b;
}

void Increment(huffTree_t& tree, huffNode_t* node)
{
    if (!node)
        return;

    // Move node to the far end of its block first, so that the weight list stays sorted.
    if (node->next && node->next->weight == node->weight) {
        huffNode_t* leader = node->leaderCell->leader;
        if (leader != node->parent)
            SwapInTree(tree, node, leader);
        SwapInList(node, leader);
    }

    if (node->prev && node->prev->weight == node->weight)
        node->leaderCell->leader = node->prev;
    else
        ReleaseCell(tree, node->leaderCell);

    node->weight++;

    if (node->next && node->next->weight == node->weight) {
        node->leaderCell = node->next->leaderCell;
    } else {
        node->leaderCell = TakeCell(tree);
        node->leaderCell->leader = node;
    }

    if (node->parent) {
        Increment(tree, node->parent);
        if (node->prev == node->parent) {
            SwapInList(node, node->parent);
            if (node->leaderCell->leader == node)
                node->leaderCell->leader = node->parent;
        }
    }
}

// Fails with the overflow rule of messages: the packet stays as it was.
void RefuseCompression(msg_t* msg)
{
    msg->overflowed = true;
}

} // namespace

void HuffBitStream::PutBit(int bit)
{
    if (cursor < 0 || cursor >= sizeBytes * 8) {
        overran = true;
        cursor++;
        return;
    }
    uint8_t& byte = data[cursor >> 3];
    const int shift = static_cast<int>(cursor & 7);
    if (shift == 0)
        byte = 0;
    byte |= static_cast<uint8_t>((bit & 1) << shift);
    cursor++;
}

int HuffBitStream::GetBit()
{
    if (cursor < 0 || cursor >= sizeBytes * 8) {
        cursor++;
        return 0;
    }
    const int bit = (data[cursor >> 3] >> (cursor & 7)) & 1;
    cursor++;
    return bit;
}

void Huff_ResetTree(huffTree_t& tree)
{
    std::memset(static_cast<void*>(&tree), 0, sizeof(tree));
    huffNode_t* escape = &tree.nodes[0];
    escape->symbol = kHuffEscape;
    tree.nodesUsed = 1;
    tree.root = escape;
    tree.listHead = escape;
    tree.leafOf[kHuffEscape] = escape;
}

void Huff_AddRef(huffTree_t& tree, uint8_t symbol)
{
    if (huffNode_t* leaf = tree.leafOf[symbol]) {
        Increment(tree, leaf);
        return;
    }

    huffNode_t* leaf = TakeNode(tree);
    leaf->symbol = symbol;
    leaf->weight = 1;
    huffNode_t* internal = TakeNode(tree);
    internal->symbol = kHuffInternal;
    internal->weight = 1;

    InsertBehindHead(tree, internal);
    InsertBehindHead(tree, leaf);

    // The new internal node takes the escape leaf's place, with the escape on its 0 side.
    huffNode_t* escape = tree.leafOf[kHuffEscape];
    *SlotOf(tree, escape) = internal;
    internal->right = leaf;
    internal->left = escape;
    internal->parent = escape->parent;
    leaf->parent = internal;
    escape->parent = internal;
    tree.leafOf[symbol] = leaf;

    Increment(tree, internal->parent);
}

void Huff_Transmit(const huffNode_t* node, const huffNode_t* child, HuffBitStream& out)
{
    // The path is collected leaf first and written root first; a tree is at most
    // kHuffMaxNodes deep.
    bool bits[kHuffMaxNodes];
    int depth = 0;
    while (node) {
        bits[depth++] = child == node->right;
        child = node;
        node = node->parent;
    }
    while (depth > 0)
        out.PutBit(bits[--depth] ? 1 : 0);
}

void Huff_OffsetTransmit(const huffTree_t& tree, int32_t symbol, HuffBitStream& out)
{
    const huffNode_t* leaf = symbol >= 0 && symbol <= kHuffEscape ? tree.leafOf[symbol] : nullptr;
    if (leaf) {
        if (leaf->parent)
            Huff_Transmit(leaf->parent, leaf, out);
        return;
    }
    const huffNode_t* escape = tree.leafOf[kHuffEscape];
    if (escape->parent)
        Huff_Transmit(escape->parent, escape, out);
    for (int bit = 7; bit >= 0; bit--)
        out.PutBit((symbol >> bit) & 1);
}

int32_t Huff_Receive(const huffTree_t& tree, HuffBitStream& in)
{
    const huffNode_t* node = tree.root;
    while (node && node->symbol == kHuffInternal)
        node = in.GetBit() ? node->right : node->left;
    return node ? node->symbol : 0;
}

void Huff_GrowStaticTree(huffTree_t& tree)
{
    Huff_ResetTree(tree);
    for (int value = 0; value < 256; value++) {
        for (int32_t i = 0; i < kByteFrequencies[value]; i++)
            Huff_AddRef(tree, static_cast<uint8_t>(value));
    }
}

void Huff_Compress(msg_t* msg, int32_t offset)
{
    const int32_t count = msg->usedBytes - offset;
    if (count <= 0)
        return;
    constexpr int32_t kOutputSize = 65536;
    // The length goes in 16 bits; a longer packet would arrive cut short.
    if (count > 0xFFFF) {
        RefuseCompression(msg);
        return;
    }

    huffTree_t tree;
    Huff_ResetTree(tree);
    uint8_t output[kOutputSize];
    output[0] = static_cast<uint8_t>((count >> 8) & 0xFF);
    output[1] = static_cast<uint8_t>(count & 0xFF);
    // The coded form is copied back over the packet, so it may not grow past the capacity.
    const int32_t room = std::min(kOutputSize, msg->maxsize - offset);
    HuffBitStream out{output, room, 16, false};

    const uint8_t* input = msg->data + offset;
    for (int32_t i = 0; i < count && !out.overran; i++) {
        Huff_OffsetTransmit(tree, input[i], out);
        Huff_AddRef(tree, input[i]);
    }

    // Close with the zero bits up to the next byte and one whole zero byte more.
    out.cursor += 8;
    const int64_t bytes = out.cursor / 8;
    if (out.overran || bytes > room) {
        RefuseCompression(msg);
        return;
    }
    if (out.cursor % 8 == 0) // the closing byte was never begun by a code bit
        output[bytes - 1] = 0;
    std::memcpy(msg->data + offset, output, static_cast<size_t>(bytes));
    msg->usedBytes = static_cast<int32_t>(bytes) + offset;
}

void Huff_Decompress(msg_t* msg, int32_t offset)
{
    const int32_t inputBytes = msg->usedBytes - offset;
    if (inputBytes <= 0)
        return;

    // Input bits are taken only from inside the buffer's capacity.
    HuffBitStream in{msg->data + offset, std::max(0, msg->maxsize - offset), 0, false};
    const int32_t high = static_cast<int32_t>(in.sizeBytes > 0 ? msg->data[offset] : 0);
    const int32_t low = static_cast<int32_t>(in.sizeBytes > 1 ? msg->data[offset + 1] : 0);
    const int32_t count = std::max(0, std::min(high * 256 + low, msg->maxsize - offset));
    in.cursor = 16;

    huffTree_t tree;
    Huff_ResetTree(tree);
    uint8_t output[65536];
    std::memset(output, 0, static_cast<size_t>(count));
    for (int32_t j = 0; j < count; j++) {
        if (in.cursor / 8 > inputBytes)
            break;
        int32_t symbol = Huff_Receive(tree, in);
        if (symbol == kHuffEscape) {
            symbol = 0;
            for (int bit = 0; bit < 8; bit++)
                symbol = (symbol << 1) | in.GetBit();
        }
        output[j] = static_cast<uint8_t>(symbol);
        Huff_AddRef(tree, static_cast<uint8_t>(symbol));
    }

    std::memcpy(msg->data + offset, output, static_cast<size_t>(count));
    msg->usedBytes = count + offset;
}
