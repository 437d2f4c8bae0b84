// The light grid: placement on the world's box, the texel encodings, the filling of black
// points and the default grid, from small lumps made here.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/memory/Hunk.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/testing/ImageTableFixture.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/LightGrid.h"
#include "engine/renderer/world/WorldState.h"

namespace {

using testing::HasSubstr;
using testing::Not;
using Texel = std::vector<std::uint8_t>;

// One lump record: ambient, directed, angles a and b.
struct Point {
    // Bytes only, so the struct has no padding and its 8 bytes are exactly one record of the lump.
    std::uint8_t ambient[3];
    std::uint8_t directed[3];
    std::uint8_t angles[2];
};

constexpr Point kBlack = {};
// Full red ambient and no directed light; zero angles point straight up. It encodes to colour
// {128, 0, 0, 255} and direction {128, 128, 255, 0}, which the tests below look for.
constexpr Point kRed = {{255, 0, 0}, {0, 0, 0}, {0, 0}};
constexpr Point kGreen = {{0, 255, 0}, {0, 0, 0}, {0, 0}};

std::vector<std::byte> Lump(const std::vector<Point>& points)
{
    std::vector<std::byte> bytes(8 * points.size());
    std::memcpy(bytes.data(), points.data(), bytes.size());
    return bytes;
}

// Gives each test its own world with a single submodel, whose bounds serve as the world's box. A
// test sets box and spacing, passes a handmade lump to Load and then reads the texels back through
// Color and Direction.
class LightGrid : public Renderer::Test::ImageTableFixture {
protected:
    void SetUp() override
    {
        // The base fixture comes first, as the image table has to stand before a grid creates its
        // images; TearDown goes in the reverse order.
        ImageTableFixture::SetUp();
        R_InitWorldState();
        world.models = static_cast<bspSubmodel_t*>(Hunk_Alloc(sizeof(bspSubmodel_t), 0));
        world.numModels = 1;
        // A box of no extent at the origin holds exactly one grid point.
        SetBox(0, 0, 0, 0, 0, 0);
        SetSize(64, 64, 128);
    }
    void TearDown() override
    {
        R_InitWorldState();
        ImageTableFixture::TearDown();
    }

    void SetBox(float x0, float y0, float z0, float x1, float y1, float z1)
    {
        // Lower corner first, then upper, copied over the submodel's bounds in one go.
        const float box[2][3] = {{x0, y0, z0}, {x1, y1, z1}};
        std::memcpy(world.models[0].bounds, box, sizeof box);
    }
    // Loading the default grid overwrites the spacing with 100000, so a test that loads again
    // after that has to call this again.
    void SetSize(float x, float y, float z)
    {
        world.lightGridSize[0] = x;
        world.lightGridSize[1] = y;
        world.lightGridSize[2] = z;
    }
    // A grid of nx points along x (and ny along y) at the default spacing.
    void SetPoints(int nx, int ny = 1) { SetBox(0, 0, 0, 64.0f * static_cast<float>(nx - 1), 64.0f * static_cast<float>(ny - 1), 0); }

    // Returns what was printed during the load; the capture lasts only for this call.
    std::string Load(const std::vector<std::byte>& lump)
    {
        CvarCapture capture;
        R_LoadLightGrid(world, lump);
        return capture.Text();
    }

    // Copies the four bytes of one point. The index runs along x first, then y, then z, and is not
    // checked against the grid.
    [[nodiscard]] Texel Color(int index) const
    {
        const auto* data = static_cast<const std::uint8_t*>(world.lightGridData1) + 4 * index;
        return {data, data + 4};
    }
    [[nodiscard]] Texel Direction(int index) const
    {
        const auto* data = static_cast<const std::uint8_t*>(world.lightGridData2) + 4 * index;
        return {data, data + 4};
    }

    // One point at the origin with a cell of 100000 units, centred on it: the volume starts half a
    // cell below, at -50000, and the scale is 1 / 100000. The light is a dim grey, half ambient,
    // from straight above.
    void ExpectDefaultGrid() const
    {
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(world.lightGridBounds[k], 1);
            EXPECT_EQ(world.lightGridOrigin[k], 0.0f);
            EXPECT_EQ(world.lightGridSize[k], 100000.0f);
            EXPECT_FLOAT_EQ(world.lightGridInverseSize[k], 0.00001f);
            EXPECT_EQ(world.lightGridGLOrigin[k], -50000.0f);
            EXPECT_FLOAT_EQ(world.lightGridGLScale[k], 0.00001f);
        }
        EXPECT_EQ(world.numLightGridPoints, 1);
        EXPECT_EQ(Color(0), (Texel {64, 64, 64, 128}));
        EXPECT_EQ(Direction(0), (Texel {128, 128, 255, 0}));
        ASSERT_NE(R_WorldState().lightGrid1Image, nullptr);
        ASSERT_NE(R_WorldState().lightGrid2Image, nullptr);
        EXPECT_EQ(R_WorldState().lightGrid1Image->filterType, FILTER_DEFAULT);
        EXPECT_EQ(R_WorldState().lightGrid2Image->filterType, FILTER_DEFAULT);
    }

    bspWorld_t world {};
};

TEST(LightGridTexels, EncodingsRoundHalvesToEven)
{
    struct Case {
        float ambient[3];
        float directed[3];
        Texel color;
    };
    // Colour is (ambient + directed) × 127.5 and alpha is 255 × |A| / (|A| + |D|). The first row
    // gives 127.5, which rounds to the even 128; the black row has no length to divide by and must
    // give alpha 0.
    const Case colors[] = {
        {{1, 0, 0}, {0, 0, 0}, {128, 0, 0, 255}},
        {{1, 1, 1}, {1, 1, 1}, {255, 255, 255, 128}},
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0, 0}},
        // (1 + 0) / 255 × 127.5 is 0.5, (3 + 0) / 255 × 127.5 is 1.5.
        {{1.0f / 255, 3.0f / 255, 0}, {0, 0, 0}, {0, 2, 0, 255}},
        {{0, 0, 0}, {0.5f, 0, 0}, {64, 0, 0, 0}},
    };
    for (const Case& row : colors) {
        Texel texel(4);
        R_EncodeLightGridColor(row.ambient, row.directed, texel.data());
        EXPECT_EQ(texel, row.color) << row.ambient[0] << " " << row.directed[0];
    }
    struct DirectionCase {
        float direction[3];
        Texel texel;
    };
    // A component becomes 128 + 127 × d, so -1 gives 1 and 1 gives 255. In the last row 128.5 goes
    // to 128, 129.5 to 130 and 127.5 to 128.
    const DirectionCase directions[] = {
        {{0, 0, 1}, {128, 128, 255, 0}},
        {{-1, 1, 0}, {1, 255, 128, 0}},
        {{0.5f / 127, 1.5f / 127, -0.5f / 127}, {128, 130, 128, 0}},
    };
    for (const DirectionCase& row : directions) {
        Texel texel(4);
        R_EncodeLightGridDirection(row.direction, texel.data());
        EXPECT_EQ(texel, row.texel) << row.direction[0] << " " << row.direction[1];
    }
}

TEST_F(LightGrid, IsPlacedOnTheWorldBoxAndHandedOverAsTwoVolumes)
{
    // The origin is the first multiple of the spacing inside the box: -100 / 64 rounds up to -1,
    // giving -64, and -10 / 128 rounds up to 0. The last points are at 256 and 128, hence (256 +
    // 64) / 64 + 1 = 6 points along x and y, and 2 along z.
    SetBox(-100, -100, -10, 300, 300, 200);
    std::vector<Point> points(72, kRed);
    points[5] = {{10, 20, 30}, {40, 50, 60}, {0, 64}};
    const std::string log = Load(Lump(points));
    const float origin[3] = {-64, -64, 0};
    const int bounds[3] = {6, 6, 2};
    // Half a cell below the origin, -64 - 32 = -96, so that grid points fall on texel centres:
    // point 0 maps to 32 / 384 = 1 / 12, the middle of the first of six texels.
    const float glOrigin[3] = {-96, -96, -64};
    const float glScale[3] = {1.0f / 384, 1.0f / 384, 1.0f / 256};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(world.lightGridOrigin[k], origin[k]);
        EXPECT_EQ(world.lightGridBounds[k], bounds[k]);
        EXPECT_EQ(world.lightGridGLOrigin[k], glOrigin[k]);
        EXPECT_FLOAT_EQ(world.lightGridGLScale[k], glScale[k]);
        EXPECT_FLOAT_EQ(world.lightGridInverseSize[k], 1.0f / world.lightGridSize[k]);
    }
    EXPECT_EQ(world.numLightGridPoints, 72);
    // Both volumes share one block, with the directions straight after the 288 bytes of colours.
    EXPECT_EQ(static_cast<std::uint8_t*>(world.lightGridData2), static_cast<std::uint8_t*>(world.lightGridData1) + 4 * 72);
    EXPECT_THAT(log, HasSubstr("...loading light grid"));
    EXPECT_THAT(log, HasSubstr("grid size (64 64 128)"));
    EXPECT_THAT(log, HasSubstr("grid bounds (6 6 2)"));
    EXPECT_THAT(log, HasSubstr("72 light grid points created"));
    EXPECT_THAT(log, Not(HasSubstr("Warn")));

    EXPECT_EQ(Color(0), (Texel {128, 0, 0, 255}));
    EXPECT_EQ(Direction(0), (Texel {128, 128, 255, 0}));
    // (10 + 40, 20 + 50, 30 + 60) / 255 × 127.5; |A| / (|A| + |D|) = 37.4 / (37.4 + 87.7).
    EXPECT_EQ(Color(5), (Texel {25, 35, 45, 76}));
    for (const auto& [image, name] : {std::pair {R_WorldState().lightGrid1Image, "<lightGrid1>"}, {R_WorldState().lightGrid2Image, "<lightGrid2>"}}) {
        SCOPED_TRACE(name);
        ASSERT_NE(image, nullptr);
        EXPECT_STREQ(image->name, name);
        EXPECT_EQ(image->width, 6);
        EXPECT_EQ(image->height, 6);
        EXPECT_EQ(image->numLayers, 2);
        EXPECT_EQ(image->bits, static_cast<std::uint32_t>(IMAGE_NO_PICMIP | IMAGE_COLOR_GRADE));
        EXPECT_EQ(image->wrapType, (wrapType_t {WRAP_EDGE_CLAMP, WRAP_EDGE_CLAMP}));
        EXPECT_EQ(image->filterType, FILTER_LINEAR);
    }
    const auto* data1 = static_cast<const std::uint8_t*>(world.lightGridData1);
    const auto* data2 = static_cast<const std::uint8_t*>(world.lightGridData2);
    // The shaders have to get the very bytes that the CPU sampling reads.
    EXPECT_EQ(nullBackEnd.Uploaded("<lightGrid1>").texels, Texel(data1, data1 + 4 * 72));
    EXPECT_EQ(nullBackEnd.Uploaded("<lightGrid2>").texels, Texel(data2, data2 + 4 * 72));
}

TEST_F(LightGrid, UnusableSizesAndLumpsGiveTheDefaultGridWithAWarning)
{
    struct Case {
        const char* what;
        float size[3];
        std::size_t points;
    };
    // The world box gives 72 points at the default spacing.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    // Apart from the first row the lump has the right length for 64 × 64 × 128, so the spacing
    // alone has to cause the rejection. NaN needs its own row because it compares false with
    // everything, so a plain "size <= 0" does not catch it.
    const Case cases[] = {
        {"lump one byte short", {64, 64, 128}, 72},
        {"zero size", {0, 64, 128}, 72},
        {"negative size", {64, -64, 128}, 72},
        {"NaN size", {64, 64, kNaN}, 72},
        {"infinite size", {kInfinity, 64, 128}, 72},
        // 400001 × 400001 × 2 points: far beyond a volume texture, and past 32 bits.
        {"tiny size", {0.001f, 0.001f, 128}, 72},
    };
    SetBox(-100, -100, -10, 300, 300, 200);
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        // Needed on each pass, since the default grid of the pass before has replaced the spacing.
        SetSize(row.size[0], row.size[1], row.size[2]);
        std::vector<std::byte> lump = Lump(std::vector<Point>(row.points, kRed));
        // Only the first row loses a byte: 575 instead of 72 × 8 = 576.
        if (&row == &cases[0])
            lump.pop_back();
        const std::string log = Load(lump);
        EXPECT_THAT(log, HasSubstr("light grid mismatch, default light grid used"));
        EXPECT_THAT(log, Not(HasSubstr("light grid points created")));
        ExpectDefaultGrid();
    }
}

TEST_F(LightGrid, WithoutPrecomputedLightingTheDefaultGridComesSilently)
{
    LegacyCvar* setting = Cvar_Get("r_precomputedLighting", "1", 0);
    Cvar_Set("r_precomputedLighting", "0");
    // Three points and three records match, so only the setting can lead to the default grid.
    SetPoints(3);
    const std::string log = Load(Lump({kRed, kRed, kRed}));
    // Put back before the assertions, because a failing ASSERT leaves the test at once and later
    // tests would run with the setting off.
    Cvar_Set("r_precomputedLighting", "1");
    ASSERT_NE(setting, nullptr);
    // Rules out the usual loading line as well as the mismatch warning.
    EXPECT_THAT(log, Not(HasSubstr("light grid")));
    ExpectDefaultGrid();
}

TEST_F(LightGrid, BlackPointsAreFilledFromTheirLitNeighbours)
{
    // The centre of a 3 × 3 layer: red sides weigh 0.25 × 0.5 × 0.5, green corners
    // 0.25 × 0.25 × 0.5, so it becomes (2 red + green) / 3 of the doubled colours.
    SetPoints(3, 3);
    (void)Load(Lump({kGreen, kRed, kGreen, kRed, kBlack, kRed, kGreen, kRed, kGreen}));
    // The weights come to 4 × 0.0625 for red and 4 × 0.03125 for green, 0.375 in all. Dividing by
    // that total gives red 2/3 and green 1/3, so 128 becomes 85.3 and 42.7, rounded to 85 and 43.
    EXPECT_EQ(Color(4), (Texel {85, 43, 0, 255}));
    EXPECT_EQ(Direction(4), (Texel {128, 128, 255, 0}));
    // A point that was lit from the start keeps its texel.
    EXPECT_EQ(Color(1), (Texel {128, 0, 0, 255}));

    // Along a row, a point filled first lights the next one.
    SetPoints(3);
    (void)Load(Lump({kRed, kBlack, kBlack}));
    EXPECT_EQ(Color(1), (Texel {128, 0, 0, 255}));
    // Point 0 is two steps away and outside the box of point 2, so the red can only come from
    // point 1, filled earlier in the same pass.
    EXPECT_EQ(Color(2), (Texel {128, 0, 0, 255}));

    // Nothing lit nearby: it stays black.
    SetPoints(2);
    (void)Load(Lump({{{0, 0, 0}, {0, 0, 0}, {64, 64}}, kBlack}));
    // The record has angles but no colour: blackness depends on the colours alone. With no lit
    // neighbour the total weight is 0 and there is nothing to divide by.
    EXPECT_EQ(Color(0), (Texel {0, 0, 0, 0}));
    EXPECT_EQ(Color(1), (Texel {0, 0, 0, 0}));
}

TEST_F(LightGrid, TheBoxOfALastColumnPointReachesNoPointOfTheNextRow)
{
    // 3 × 2 points, only (0, 1) lit: it follows (2, 0) in memory but is no neighbour of it.
    std::vector<std::uint8_t> data(8 * 6, 0);
    // Index 3 is 0 + 3 × 1, the point (0, 1). Red and alpha at 255 make it purely ambient.
    data[4 * 3] = 255;
    data[4 * 3 + 3] = 255;
    // The world only borrows this vector, colours in the first 24 bytes and directions in the next
    // 24, so it has to live until the last call below.
    world.lightGridData1 = data.data();
    world.lightGridData2 = data.data() + 4 * 6;
    const int bounds[3] = {3, 2, 1};
    std::memcpy(world.lightGridBounds, bounds, sizeof bounds);
    static constexpr float kWeights[3] = {0.25f, 0.5f, 0.25f};
    const float* const weights[3] = {kWeights, kWeights, kWeights};
    float ambient[3];
    float directed[3];
    float direction[3];
    // The box around (2, 0) takes in x = 3, which is off the grid. Without a check on each axis,
    // (3, 0) would turn into index 3 and pick up the lit point (0, 1).
    const int lastColumn[2][3] = {{1, -1, -1}, {3, 1, 1}};
    EXPECT_EQ(R_InterpolateLightGrid(world, lastColumn[0], lastColumn[1], weights, ambient, directed, direction), 0.0f);
    const int firstColumn[2][3] = {{-1, -1, -1}, {1, 1, 1}};
    // (0, 1) at offsets (+1, +2, +1) of the first point's box: 0.5 × 0.25 × 0.5.
    EXPECT_EQ(R_InterpolateLightGrid(world, firstColumn[0], firstColumn[1], weights, ambient, directed, direction), 0.0625f);
    // The sums come back weighted but not divided by the total. Alpha 255 doubles the colour for
    // ambient, giving 0.0625 × 2 = 0.125, and leaves a factor of 0 for directed.
    EXPECT_FLOAT_EQ(ambient[0], 0.0625f * 2);
    EXPECT_EQ(directed[0], 0.0f);
}

} // namespace
