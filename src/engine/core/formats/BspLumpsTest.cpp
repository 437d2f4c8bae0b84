#include "engine/core/formats/BspLumps.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

// A header whose lump 2 has the given directory entry, in a file of fileSize bytes.
std::vector<uint8_t> MapWithLump(int32_t offset, int32_t length, size_t fileSize)
{
    std::vector<uint8_t> file(fileSize);
    const auto put = [&](size_t at, int32_t value) {
        for (int i = 0; i < 4; i++)
            file[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    };
    put(4, Bsp::kVersionXv7);
    put(8 + 8 * 2, offset);
    put(12 + 8 * 2, length);
    return file;
}

struct RangeCase {
    const char* what;
    int32_t offset;
    int32_t length;
    bool inside;
};

// The ends of the file, and the negative and huge fields a damaged directory holds: their sum
// would overflow 32 bits.
constexpr RangeCase kRanges[] = {
    {"ends at the file's end", 200, 56, true},
    {"empty at the file's end", 256, 0, true},
    {"one byte past the end", 200, 57, false},
    {"negative offset", -1, 4, false},
    {"negative length", 8, -4, false},
    {"sum past 32 bits", 0x7fffffff, 0x7fffffff, false},
};

TEST(BspLumps, LumpRangeLiesInsideTheFileOnlyWhenWhollyInside)
{
    for (const RangeCase& row : kRanges) {
        SCOPED_TRACE(row.what);
        const std::vector<uint8_t> file = MapWithLump(row.offset, row.length, 256);
        const Bsp::LumpRange range = Bsp::ReadLumpRange(std::span<const uint8_t>(file), 2);
        EXPECT_EQ(range.offset, row.offset);
        EXPECT_EQ(range.length, row.length);
        EXPECT_EQ(range.LiesInside(file.size()), row.inside);
    }
}

TEST(BspLumps, ReadsTheVersionAndTheLumpsElements)
{
    std::vector<uint8_t> file = MapWithLump(Bsp::kHeaderSize, 12, Bsp::kHeaderSize + 12);
    const std::span<const uint8_t> bytes(file);
    file[Bsp::kHeaderSize + 4] = 0x2a;
    file[Bsp::kHeaderSize + 11] = 0x3f; // 0.5f as the lump's third word
    EXPECT_EQ(Bsp::ReadVersion(bytes), Bsp::kVersionXv7);

    const Bsp::LumpArray lump(Bsp::LumpBytes(bytes, Bsp::ReadLumpRange(bytes, 2)), 8);
    EXPECT_TRUE(lump.HasPartialElement());
    EXPECT_EQ(lump.Count(), 1);
    EXPECT_EQ(lump.Int(0, 1), 0x2a);
    EXPECT_EQ(Bsp::LumpArray(Bsp::LumpBytes(bytes, Bsp::ReadLumpRange(bytes, 2)), 4).Float(2, 0), 0.5f);
}

} // namespace
