// Writes the image of the static Huffman tree as the body of a HuffTreeImage initializer.

#include <cstdio>
#include <memory>

#include "engine/network/Huffman.h"
#include "engine/network/detail/TreeImage.h"

namespace {

// The values form a positional initializer, so they must be printed in the order HuffTreeImage
// declares its members: four scalars, leafOf, freeCells, nodes, cells. The outermost braces are
// not printed.
void Write(std::FILE* out, const HuffTreeImage& image)
{
    std::fprintf(out, "// Generated at build time by huffman_tree_generator from HuffmanFrequencies.inc.\n");
    std::fprintf(out, "%d, %d, %d, %d,\n{", image.nodesUsed, image.cellsUsed, image.root, image.listHead);
    // The separator goes before each value: index 0 starts a line, 16 and 32 break it, 17 gets a
    // comma and a blank.
    for (int i = 0; i < 257; i++)
        std::fprintf(out, "%s%d", i == 0 ? "\n" : i % 16 == 0 ? ",\n" : ", ", image.leafOf[i]);
    std::fprintf(out, "},\n%d,\n{\n", image.freeCells);
    for (const HuffTreeImage::Node& n : image.nodes)
        std::fprintf(out, "{%d, %d, %d, %d, %d, %d, %d, %d},\n", n.left, n.right, n.parent, n.next, n.prev, n.cell, n.weight, n.symbol);
    std::fprintf(out, "},\n{\n");
    for (const HuffTreeImage::Cell& c : image.cells)
        std::fprintf(out, "{%d, %d},\n", c.leader, c.nextFree);
    std::fprintf(out, "},\n");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output file>\n", argv[0]);
        return 2;
    }
    auto tree = std::make_unique<huffTree_t>();
    // The tree must be fully grown before its image is taken, because the image copies its links
    // as indices.
    Huff_GrowStaticTree(*tree);
    const auto image = std::make_unique<HuffTreeImage>(Huff_ImageOf(*tree));
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    Write(out, *image);
    // Buffered output may reach the disk only here, so a write error can first show up on closing.
    if (std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
