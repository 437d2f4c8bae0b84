/*
 * Checks R_ResampleImage on small images whose results can be worked out by hand, and on one very
 * wide image. Colour averaging and normal map handling are tested separately.
 */
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/renderer/image/ResampleImage.h"

namespace {

using Texels = std::vector<uint8_t>;

TEST(ResampleImageTest, TwoByTwoToOneAveragesTheFourTexels)
{
    // Red is (10 + 50 + 90 + 130) / 4 = 70; the other channels each lie 10 higher than the one
    // before.
    const Texels in = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160};
    Texels out(4);
    R_ResampleImage(in.data(), 2, 2, out.data(), 1, 1, false);
    EXPECT_EQ(out, (Texels {70, 80, 90, 100}));
}

// Wider than 2048 texels: every destination column has its own entries.
TEST(ResampleImageTest, WideDestinationKeepsEveryColumn)
{
    constexpr int kWidth = 4096;
    Texels in(size_t(kWidth) * 2 * 4);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < kWidth; ++column) {
            uint8_t* texel = &in[(size_t(row) * kWidth + column) * 4];
            // Red and green together hold the column number, so a column taken from the wrong
            // place is noticed: 0 and 2048 share red 0 but have green 0 and 8.
            texel[0] = uint8_t(column);
            texel[1] = uint8_t(column >> 8);
            texel[2] = uint8_t(row * 100);
            texel[3] = 255;
        }
    }
    Texels out(size_t(kWidth) * 4);
    R_ResampleImage(in.data(), kWidth, 2, out.data(), kWidth, 1, false);
    for (int column = 0; column < kWidth; ++column) {
        SCOPED_TRACE(column);
        const uint8_t* texel = &out[size_t(column) * 4];
        // Rows 0 and 1 each count twice.
        ASSERT_EQ(texel[0], uint8_t(column));
        ASSERT_EQ(texel[1], uint8_t(column >> 8));
        // Blue is (0 + 0 + 100 + 100) / 4.
        ASSERT_EQ(texel[2], 50);
        ASSERT_EQ(texel[3], 255);
    }
}

TEST(ResampleImageTest, NormalMapsAreRenormalised)
{
    struct Case {
        const char* name;
        Texels in;
        Texels expected;
    };
    // In "short" each red is 32 above the centre, so the summed vector points along +x and stores
    // as 255 once normalised. In "negative" each green is 68 below it, which normalises to -1 and
    // stores as 2.
    const Case cases[] = {
        // Opposite vectors cancel: the result points straight out.
        {"zero sum", {200, 128, 128, 0, 56, 128, 128, 0, 200, 128, 128, 0, 56, 128, 128, 0}, {128, 128, 255, 255}},
        // Short vectors come out unit length; alpha becomes 255.
        {"short", {160, 128, 128, 7, 160, 128, 128, 7, 160, 128, 128, 7, 160, 128, 128, 7}, {255, 128, 128, 255}},
        // -1 stores as (int)(-127 + 0.5) + 128: the rounding goes toward zero.
        {"negative", {128, 60, 128, 0, 128, 60, 128, 0, 128, 60, 128, 0, 128, 60, 128, 0}, {128, 2, 128, 255}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        Texels out(4);
        R_ResampleImage(row.in.data(), 2, 2, out.data(), 1, 1, true);
        EXPECT_EQ(out, row.expected);
    }
}

} // namespace
