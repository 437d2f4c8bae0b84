#include "engine/renderer/world/PatchGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/renderer/testing/VectorExpect.h"

#include "engine/core/testing/DropMessage.h"
#include "engine/renderer/image/Overbright.h"
#include "engine/renderer/testing/PatchTestSupport.h"
#include "engine/renderer/world/PatchSurface.h"

namespace {

using RendererTest::ExpectPoint;
using RendererTest::ExpectVector;

using namespace PatchTest;

// Tessellation on the hunk: no stitching, so the grids need no freeing.
class Tessellation : public PatchFixture {
protected:
    void SetUp() override
    {
        PatchFixture::SetUp();
        SetStitchCurves(false);
    }

    gridSurface_t* Load(const std::vector<ControlPoint>& points, int width, int height)
    {
        const float mins[3] = {-1000, -1000, -1000};
        const float maxs[3] = {1000, 1000, 1000};
        std::vector<std::byte> lump = VertexLump(points);
        worldSurface_t surface {};
        R_LoadPatchSurface("maps/test.bsp", Record(width, height, mins, maxs), lump, surface);
        EXPECT_EQ(*surface.data, SurfaceType::Grid);
        return reinterpret_cast<gridSurface_t*>(surface.data);
    }
};

// A 3 × 3 patch over x (columns) and y (rows) whose middle control column rises to z = bend
// in the row at y = 0 and to z = farBend in the row at y = 16; the middle row lies halfway, so
// the patch is straight along y.
std::vector<ControlPoint> BentPatch(float bend, float farBend)
{
    std::vector<ControlPoint> points;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const float rise = column == 1 ? (row == 0 ? bend : row == 2 ? farBend : (bend + farBend) * 0.5f) : 0.0f;
            points.push_back({{16.0f * static_cast<float>(column), 8.0f * static_cast<float>(row), rise},
                {0.5f * static_cast<float>(column), 0.5f * static_cast<float>(row)}});
        }
    }
    return points;
}

// The same patch with rows and columns exchanged.
std::vector<ControlPoint> Transposed(const std::vector<ControlPoint>& points, int width, int height)
{
    std::vector<ControlPoint> turned;
    for (int column = 0; column < width; ++column) {
        for (int row = 0; row < height; ++row)
            turned.push_back(points[static_cast<size_t>(row * width + column)]);
    }
    return turned;
}


TEST_F(Tessellation, FlatPatchBecomesOneQuad)
{
    const gridSurface_t* grid = Load(BentPatch(0, 0), 3, 3);
    ASSERT_EQ(grid->width, 2);
    ASSERT_EQ(grid->height, 2);
    EXPECT_EQ(grid->numVerts, 4);
    EXPECT_EQ(grid->numTriangles, 2);
    ExpectPoint(grid->verts[0].xyz, 0, 0, 0);
    ExpectPoint(grid->verts[1].xyz, 32, 0, 0);
    ExpectPoint(grid->verts[2].xyz, 0, 16, 0);
    ExpectPoint(grid->verts[3].xyz, 32, 16, 0);
    ExpectPoint(grid->bounds[0], 0, 0, 0);
    ExpectPoint(grid->bounds[1], 32, 16, 0);
    ExpectPoint(grid->origin, 16, 8, 0);
    EXPECT_FLOAT_EQ(grid->radius, std::sqrt(16.0f * 16.0f + 8.0f * 8.0f));
}

TEST_F(Tessellation, CurveIsSubdividedUntilWithinTolerance)
{
    // Control rise 20: the curve's midpoint lies 10 off its chord.
    const gridSurface_t* grid = Load(BentPatch(20, 20), 3, 3);
    ASSERT_EQ(grid->width, 5);
    ASSERT_EQ(grid->height, 2);
    // The points lie on the curve x = 32 t, z = 40 t (1 - t) at t = 0, 1/4, ... 1.
    for (int column = 0; column < 5; ++column) {
        const float t = static_cast<float>(column) / 4.0f;
        ExpectPoint(grid->verts[column].xyz, 32 * t, 0, 40 * t * (1 - t));
        ExpectPoint(grid->verts[5 + column].xyz, 32 * t, 16, 40 * t * (1 - t));
    }
    // The split pair recorded its distance 10; the new pairs bend by at most 4.
    EXPECT_FLOAT_EQ(grid->widthLodError[2], 0.1f);
    EXPECT_GE(grid->widthLodError[1], 0.25f);
    EXPECT_GE(grid->widthLodError[3], 0.25f);
    EXPECT_EQ(grid->heightLodError[0], 0.0f);

    // A finer tolerance subdivides once more.
    SetSubdivisions("2");
    EXPECT_EQ(Load(BentPatch(20, 20), 3, 3)->width, 9);
}

TEST_F(Tessellation, SharpCurveStopsAtTheGridLimit)
{
    // Wide and high, so that even the 64th of the curve bends by more than 4.
    std::vector<ControlPoint> points = BentPatch(1e5f, 1e5f);
    for (ControlPoint& point : points)
        point.xyz[0] *= 1e4f;
    const gridSurface_t* grid = Load(points, 3, 3);
    EXPECT_EQ(grid->width, kMaxGridSize);
    EXPECT_EQ(grid->height, 2);
    EXPECT_EQ(grid->numTriangles, 2 * (kMaxGridSize - 1));
    // The left end was split first and took the room; pairs further on kept errors above 4.
    int unfinished = 0;
    for (int column = 1; column < kMaxGridSize - 1; column += 2)
        unfinished += grid->widthLodError[column] < 0.25f;
    EXPECT_GT(unfinished, 0);
    EXPECT_GE(grid->widthLodError[1], 0.25f);
}

TEST_F(Tessellation, TallGridIsTurnedOnItsSide)
{
    // Curved along the width with uneven control spacing, so its error table is not symmetric.
    std::vector<ControlPoint> wide = BentPatch(20, 20);
    for (int row = 0; row < 3; ++row) {
        wide[static_cast<size_t>(row * 3 + 1)].xyz[0] = 10;
        wide[static_cast<size_t>(row * 3 + 2)].xyz[0] = 40;
    }
    const gridSurface_t* reference = Load(wide, 3, 3);
    ASSERT_EQ(reference->width, 5);
    ASSERT_EQ(reference->height, 2);
    std::vector<float> referenceErrors(reference->widthLodError, reference->widthLodError + 5);
    ASSERT_NE(referenceErrors[1], referenceErrors[3]);

    // The same surface laid along the height: 2 × 5 before the turn.
    const gridSurface_t* tall = Load(Transposed(wide, 3, 3), 3, 3);
    ASSERT_EQ(tall->width, 5);
    ASSERT_EQ(tall->height, 2);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tall->widthLodError[i], referenceErrors[static_cast<size_t>(4 - i)]) << i;
    // Row r, column c holds the tall grid's point of row 4 - c, column r: the first column
    // is the far end of the curve.
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 5; ++column) {
            const float* expected = reference->verts[4 - column].xyz;
            // In the transposed patch x and y are exchanged with respect to the reference rows.
            const float* actual = tall->verts[row * 5 + column].xyz;
            EXPECT_NEAR(actual[0], expected[0], 1e-4f);
            EXPECT_NEAR(actual[1], 16.0f * static_cast<float>(row), 1e-4f);
            EXPECT_NEAR(actual[2], expected[2], 1e-4f);
        }
    }
}

TEST(GridTriangles, TwoPerCellInOrder)
{
    ASSERT_EQ(R_MakeGridTriangles(3, 2), 4);
    const srfTriangle_t* triangles = R_PatchWorkArrays().triangles;
    const int expected[4][3] = {{0, 3, 1}, {1, 3, 4}, {1, 4, 2}, {2, 4, 5}};
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(triangles[i].indexes[k], expected[i][k]) << i;
    }
}

TEST(LerpWorldVertex, AveragesAndTruncatesColours)
{
    worldVertex_t a {{0, 2, 4}, {1, 2}, {0.5f, 0}, {0, 0, 1}, {}, {255, 1, 0, 100}};
    worldVertex_t b {{2, 4, -4}, {3, 0}, {0, 1}, {1, 0, 0}, {}, {0, 2, 0, 101}};
    worldVertex_t out {};
    out.normal[0] = 7;
    out.qtangent[3] = 9;
    R_LerpWorldVertex(a, b, out);
    ExpectPoint(out.xyz, 1, 3, 0, 0);
    EXPECT_EQ(out.st[0], 2);
    EXPECT_EQ(out.st[1], 1);
    EXPECT_EQ(out.lightmap[0], 0.25f);
    EXPECT_EQ(out.lightmap[1], 0.5f);
    EXPECT_EQ(out.color[0], 127);
    EXPECT_EQ(out.color[1], 1);
    EXPECT_EQ(out.color[2], 0);
    EXPECT_EQ(out.color[3], 100);
    EXPECT_EQ(out.normal[0], 7); // left for the normal pass
    EXPECT_EQ(out.qtangent[3], 9);
}

// Puts a width × height grid of positions into the work grid, texture coordinates following
// the columns and rows.
template <typename Position>
void FillWorkGrid(int width, int height, Position position)
{
    PatchWorkArrays& work = R_PatchWorkArrays();
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            worldVertex_t& vertex = work.grid[row][column];
            vertex = {};
            position(row, column, vertex.xyz);
            vertex.st[0] = static_cast<float>(column);
            vertex.st[1] = static_cast<float>(row);
        }
    }
}

TEST(GridNormals, CylinderSeamWraps)
{
    // Nine columns around the Z axis, the last on top of the first, two rings high.
    const float step = 2.0f * 3.14159265f / 8.0f;
    auto ring = [step](float seamGap) {
        return [step, seamGap](int row, int column, float* xyz) {
            const float angle = step * static_cast<float>(column);
            const float radius = column == 8 ? 10.0f + seamGap : 10.0f;
            xyz[0] = radius * std::cos(angle);
            xyz[1] = radius * std::sin(angle);
            xyz[2] = 10.0f * static_cast<float>(row);
        };
    };
    const worldVertex_t (&grid)[kMaxGridSize][kMaxGridSize] = R_PatchWorkArrays().grid;

    FillWorkGrid(9, 2, ring(0));
    R_MakeGridNormals(9, 2);
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        ExpectPoint(grid[row][0].normal, grid[row][8].normal[0], grid[row][8].normal[1], grid[row][8].normal[2], 1e-5f);
        // Radial at the seam, as everywhere else on the ring.
        EXPECT_NEAR(std::fabs(grid[row][0].normal[0]), 1.0f, 1e-4f);
        EXPECT_NEAR(grid[row][0].normal[2], 0.0f, 1e-4f);
        EXPECT_NEAR(grid[row][0].normal[0] * grid[row][4].normal[0], -1.0f, 1e-4f);
    }

    // Opened by more than a unit, the seam columns see only one side each.
    FillWorkGrid(9, 2, ring(1.5f));
    R_MakeGridNormals(9, 2);
    EXPECT_GT(std::fabs(grid[0][0].normal[1] - grid[0][8].normal[1]), 0.1f);
}

TEST(GridNormals, NoContributingPairGivesUp)
{
    struct Case {
        const char* name;
        void (*position)(int row, int column, float* xyz);
    };
    const Case cases[] = {
        {"all points in one place", [](int, int, float* xyz) { xyz[0] = xyz[1] = xyz[2] = 5; }},
        {"all points on one line", [](int row, int column, float* xyz) {
             xyz[0] = static_cast<float>(row * 3 + column);
             xyz[1] = xyz[2] = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FillWorkGrid(3, 3, c.position);
        R_MakeGridNormals(3, 3);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column)
                ExpectPoint(R_PatchWorkArrays().grid[row][column].normal, 0, 0, 1, 0);
        }
    }
}

TEST(GridNormals, FlatGridHasUnitFrames)
{
    FillWorkGrid(3, 3, [](int row, int column, float* xyz) {
        xyz[0] = static_cast<float>(column);
        xyz[1] = static_cast<float>(row);
        xyz[2] = 0;
    });
    R_MakeGridNormals(3, 3);
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            const worldVertex_t& vertex = R_PatchWorkArrays().grid[row][column];
            ExpectPoint(vertex.normal, 0, 0, 1, 1e-6f);
            const int length = vertex.qtangent[0] * vertex.qtangent[0] + vertex.qtangent[1] * vertex.qtangent[1]
                + vertex.qtangent[2] * vertex.qtangent[2] + vertex.qtangent[3] * vertex.qtangent[3];
            EXPECT_NEAR(std::sqrt(static_cast<double>(length)), 32767.0, 2.0);
        }
    }
}

TEST_F(Tessellation, TextureCoordinatesAreRecentred)
{
    struct Case {
        const char* name;
        float sLow, sHigh, tLow, tHigh;
        float sOffset, tOffset;
    };
    const Case cases[] = {
        {"to the nearest integer", 10.2f, 12.6f, -3.2f, -1.2f, 11, -2},
        {"a half rounds to even (down)", 2, 3, 0, 1, 2, 0},
        {"a half rounds to even (up)", 3, 4, -4, -3, 4, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ControlPoint> points = BentPatch(0, 0);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                ControlPoint& point = points[static_cast<size_t>(row * 3 + column)];
                point.st[0] = column == 0 ? c.sLow : column == 2 ? c.sHigh : (c.sLow + c.sHigh) * 0.5f;
                point.st[1] = row == 0 ? c.tLow : row == 2 ? c.tHigh : (c.tLow + c.tHigh) * 0.5f;
            }
        }
        const gridSurface_t* grid = Load(points, 3, 3);
        ASSERT_EQ(grid->numVerts, 4);
        EXPECT_FLOAT_EQ(grid->verts[0].st[0], c.sLow - c.sOffset);
        EXPECT_FLOAT_EQ(grid->verts[3].st[0], c.sHigh - c.sOffset);
        EXPECT_FLOAT_EQ(grid->verts[0].st[1], c.tLow - c.tOffset);
        EXPECT_FLOAT_EQ(grid->verts[3].st[1], c.tHigh - c.tOffset);
        EXPECT_EQ(grid->verts[3].lightmap[1], 0.75f); // lightmap coordinates stay
    }
}

TEST_F(Tessellation, RefusesBadSizesAndVertexRanges)
{
    const std::vector<ControlPoint> points(65 * 65, ControlPoint {{0, 0, 0}});
    const std::vector<std::byte> lump = VertexLump(points);
    const float mins[3] = {0, 0, 0};
    struct Case {
        int width, height, firstVertex;
        std::string message;
    };
    const std::string badSize = "ParseMesh: bad size";
    const std::string badRange = "R_LoadPatchSurface: patch vertices out of range in maps/bad.bsp";
    const Case cases[] = {
        {65, 3, 0, badSize}, {3, 65, 0, badSize}, {0, 3, 0, badSize}, {3, -1, 0, badSize}, {1, 3, 0, badSize},
        {4, 3, 0, badSize}, {3, 64, 0, badSize}, {2, 2, 0, badSize},
        {3, 3, -1, badRange}, {63, 63, 65 * 65 - 63 * 63 + 1, badRange}, {3, 3, 65 * 65, badRange},
        {63, 63, 65 * 65 - 63 * 63, ""}, {3, 3, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " from " + std::to_string(c.firstVertex));
        worldSurface_t surface {};
        const std::string message = Sys::detail::DropMessage([&] {
            R_LoadPatchSurface("maps/bad.bsp", Record(c.width, c.height, mins, mins, c.firstVertex), lump, surface);
        });
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(surface.data != nullptr, c.message.empty());
    }
}

// Legacy clamping brightens the control points' colours as it does the lightmaps: shifted,
// then scaled back so the brightest channel is 255 and the hue stays; alpha is left alone.
TEST_F(Tessellation, LegacyClampingShiftsTheControlPointColours)
{
    struct Case {
        bool legacy;
        int shift;
        std::uint8_t expected[4];
    };
    const Case cases[] = {
        {false, 2, {100, 50, 25, 77}},
        {true, 0, {100, 50, 25, 77}},
        {true, 1, {200, 100, 50, 77}},
        {true, 2, {255, 127, 63, 77}},
    };
    const std::uint8_t colour[4] = {100, 50, 25, 77};
    std::vector<ControlPoint> points = BentPatch(0, 0);
    for (ControlPoint& point : points)
        std::copy_n(colour, 4, point.color);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.legacy) + " " + std::to_string(c.shift));
        R_Overbright() = {c.shift, c.legacy};
        const gridSurface_t* grid = Load(points, 3, 3);
        for (int i = 0; i < grid->width * grid->height; ++i)
            ASSERT_TRUE(std::equal(c.expected, c.expected + 4, grid->verts[i].color)) << "vertex " << i;
    }
    R_Overbright() = {};
}

TEST_F(Tessellation, LodSphereFromTheRecordAndCullSphereFromTheGrid)
{
    std::vector<std::byte> lump = VertexLump(BentPatch(0, 0));
    const float mins[3] = {-10, 0, 0};
    const float maxs[3] = {10, 0, 0};
    worldSurface_t surface {};
    R_LoadPatchSurface("maps/test.bsp", Record(3, 3, mins, maxs), lump, surface);
    const auto* grid = reinterpret_cast<const gridSurface_t*>(surface.data);
    ExpectPoint(grid->lodOrigin, 0, 0, 0, 0);
    EXPECT_EQ(grid->lodRadius, 10);
    ExpectPoint(grid->origin, 16, 8, 0, 0);
    EXPECT_FLOAT_EQ(grid->radius, std::sqrt(16.0f * 16.0f + 8.0f * 8.0f));
}

} // namespace
