#pragma once

#include <cstdint>

#include "engine/network/Huffman.h"

// A tree as plain indices into its own node and cell storage, -1 for none. The build grows
// the static tree once with the adaptive coder and writes its image out, so the process lays
// the static trees down at compile time instead of replaying the frequency table at start-up;
// tests compare trees by their images.
struct HuffTreeImage {
    struct Node {
        int16_t left;
        int16_t right;
        int16_t parent;
        int16_t next;
        int16_t prev;
        int16_t cell;
        int32_t weight;
        int32_t symbol;
        friend bool operator==(const Node&, const Node&) = default;
    };
    struct Cell {
        int16_t leader;
        int16_t nextFree;
        friend bool operator==(const Cell&, const Cell&) = default;
    };

    int32_t nodesUsed;
    int32_t cellsUsed;
    int16_t root;
    int16_t listHead;
    int16_t leafOf[257];
    int16_t freeCells;
    Node nodes[kHuffMaxNodes];
    Cell cells[kHuffMaxNodes];
};

// Grows a fresh tree from the fixed frequency table with the adaptive coder: the definition
// of the static trees of packed messages.
void Huff_GrowStaticTree(huffTree_t& tree);

[[nodiscard]] constexpr HuffTreeImage Huff_ImageOf(const huffTree_t& tree)
{
    auto node = [&tree](const huffNode_t* n) { return static_cast<int16_t>(n ? n - tree.nodes : -1); };
    auto cell = [&tree](const huffCell_t* c) { return static_cast<int16_t>(c ? c - tree.cells : -1); };
    HuffTreeImage image{};
    image.nodesUsed = tree.nodesUsed;
    image.cellsUsed = tree.cellsUsed;
    image.root = node(tree.root);
    image.listHead = node(tree.listHead);
    for (int i = 0; i < 257; i++)
        image.leafOf[i] = node(tree.leafOf[i]);
    image.freeCells = cell(tree.freeCells);
    for (int i = 0; i < kHuffMaxNodes; i++) {
        const huffNode_t& n = tree.nodes[i];
        image.nodes[i] = {node(n.left), node(n.right), node(n.parent), node(n.next), node(n.prev), cell(n.leaderCell), n.weight, n.symbol};
        image.cells[i] = {node(tree.cells[i].leader), cell(tree.cells[i].nextFree)};
    }
    return image;
}

constexpr huffTree_t::huffTree_t(const HuffTreeImage& image)
{
    auto node = [this](int16_t index) { return index < 0 ? nullptr : &nodes[index]; };
    auto cell = [this](int16_t index) { return index < 0 ? nullptr : &cells[index]; };
    nodesUsed = image.nodesUsed;
    cellsUsed = image.cellsUsed;
    root = node(image.root);
    listHead = node(image.listHead);
    for (int i = 0; i < 257; i++)
        leafOf[i] = node(image.leafOf[i]);
    freeCells = cell(image.freeCells);
    for (int i = 0; i < kHuffMaxNodes; i++) {
        const HuffTreeImage::Node& n = image.nodes[i];
        nodes[i] = {node(n.left), node(n.right), node(n.parent), node(n.next), node(n.prev), cell(n.cell), n.weight, n.symbol};
        cells[i] = {node(image.cells[i].leader), cell(image.cells[i].nextFree)};
    }
}
