#include "engine/renderer/world/PatchStitch.h"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/renderer/testing/VectorExpect.h"

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/log/Log.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/renderer/testing/PatchTestSupport.h"
#include "engine/renderer/world/PatchGrid.h"
#include "engine/renderer/world/PatchSurface.h"

namespace {

using RendererTest::ExpectPoint;
using RendererTest::ExpectVector;

using namespace PatchTest;

gridSurface_t* GridOf(const worldSurface_t& surface)
{
    return reinterpret_cast<gridSurface_t*>(surface.data);
}


// A 3 × 3 patch over x from 0 to 32 and y from y0 to y0 + 16 whose middle control column rises
// to bendNear in its first row and bendFar in its last (the middle row halfway: straight
// along y). A rise of 4 puts the curve 2 off its chord (3 points at r_subdivisions 4), 40 puts
// it 20 off (5 points); 0 is flat (2 points).
std::vector<ControlPoint> Patch(float y0, float bendNear, float bendFar)
{
    std::vector<ControlPoint> points;
    for (int row = 0; row < 3; ++row) {
        const float rise = row == 0 ? bendNear : row == 2 ? bendFar : (bendNear + bendFar) * 0.5f;
        for (int column = 0; column < 3; ++column)
            points.push_back({{16.0f * static_cast<float>(column), y0 + 8.0f * static_cast<float>(row), column == 1 ? rise : 0.0f}});
    }
    return points;
}

// Every patch has the same record bounds: one LoD group.
const float kGroupMins[3] = {0, -16, 0};
const float kGroupMaxs[3] = {32, 16, 40};

class Stitching : public PatchFixture {
protected:
    void TearDown() override
    {
        // Grids the test left on the heap.
        for (worldSurface_t& surface : m_surfaces) {
            if (surface.data && m_onHeap)
                R_FreeGridSurface(GridOf(surface));
        }
        PatchFixture::TearDown();
    }

    void Load(const std::vector<std::vector<ControlPoint>>& patches)
    {
        m_surfaces = Surfaces(patches.size());
        for (size_t i = 0; i < patches.size(); ++i) {
            std::vector<std::byte> lump = VertexLump(patches[i]);
            R_LoadPatchSurface("maps/test.bsp", Record(3, 3, kGroupMins, kGroupMaxs), lump, m_surfaces[i]);
        }
    }

    std::string Finish()
    {
        const std::string level = Cvar::GetValue("logs.level.default");
        Cvar::SetValue("logs.level.default", "debug");
        CvarCapture capture;
        R_FinishPatchSurfaces(m_surfaces);
        Cvar::SetValue("logs.level.default", level);
        m_onHeap = false;
        return capture.Text();
    }

    gridSurface_t* Grid(size_t i) { return GridOf(m_surfaces[i]); }

    std::vector<worldSurface_t> m_surfaces;
    bool m_onHeap = true;
};

TEST_F(Stitching, ThreePointsAgainstTwo)
{
    // A above y = 0 with a gentle curve along that edge; B below it, flat.
    Load({Patch(0, 4, 4), Patch(-16, 0, 0)});
    ASSERT_EQ(Grid(0)->width, 3);
    ASSERT_EQ(Grid(1)->width, 2);
    ASSERT_EQ(Grid(1)->height, 2);
    const float error = Grid(0)->widthLodError[1];
    const gridSurface_t* heapB = Grid(1);

    const std::string log = Finish();
    EXPECT_NE(log.find("...stitching LoD cracks\n"), std::string::npos) << log;
    EXPECT_NE(log.find("stitched 1 LoD cracks\n"), std::string::npos) << log;

    const gridSurface_t* b = Grid(1);
    EXPECT_NE(b, heapB);
    ASSERT_EQ(b->width, 3);
    ASSERT_EQ(b->height, 2);
    // The new column passes through A's middle point on the shared edge (B's last row) and
    // halfway between its neighbours elsewhere.
    ExpectPoint(b->verts[3 + 1].xyz, 16, 0, 2);
    ExpectPoint(b->verts[1].xyz, 16, -16, 0);
    EXPECT_EQ(b->widthLodError[1], error);
    EXPECT_EQ(b->numTriangles, 4);
    EXPECT_EQ(b->numVerts, 6);
    EXPECT_EQ(b->lodRadius, Grid(0)->lodRadius);
}

TEST_F(Stitching, FivePointsAgainstThreeTakeTwoCalls)
{
    // A's far row bends hard, so all its rows get 5 points; its edge row at y = 0 has B's curve.
    Load({Patch(0, 4, 40), Patch(-16, 4, 4)});
    const gridSurface_t* a = Grid(0);
    ASSERT_EQ(a->width, 5);
    ASSERT_EQ(Grid(1)->width, 3);

    EXPECT_EQ(R_StitchPatchPair(m_surfaces, 0, 1), 1);
    EXPECT_EQ(Grid(1)->width, 4);
    EXPECT_EQ(Grid(1)->lodStitched, 0);
    EXPECT_EQ(R_StitchPatchPair(m_surfaces, 0, 1), 1);
    EXPECT_EQ(R_StitchPatchPair(m_surfaces, 0, 1), 0);

    const gridSurface_t* b = Grid(1);
    ASSERT_EQ(b->width, 5);
    for (int column = 0; column < 5; ++column) {
        SCOPED_TRACE(column);
        const float* shared = b->verts[5 + column].xyz;
        ExpectPoint(shared, a->verts[column].xyz[0], 0, a->verts[column].xyz[2]);
    }
    EXPECT_EQ(b->widthLodError[1], a->widthLodError[1]);
    EXPECT_EQ(b->widthLodError[3], a->widthLodError[3]);
    // A already holds every point of B: nothing goes the other way.
    EXPECT_EQ(R_StitchPatchPair(m_surfaces, 1, 0), 0);
}

// A grid made directly from rows of points, on the heap or the hunk as r_stitchCurves says,
// with errors 0.5 everywhere and the common LoD sphere.
gridSurface_t* MakeGrid(const std::vector<std::vector<std::array<float, 3>>>& rows, float lodRadius = 1)
{
    PatchWorkArrays& work = R_PatchWorkArrays();
    const int height = static_cast<int>(rows.size());
    const int width = static_cast<int>(rows[0].size());
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            work.grid[row][column] = {};
            for (int i = 0; i < 3; ++i)
                work.grid[row][column].xyz[i] = rows[static_cast<size_t>(row)][static_cast<size_t>(column)][static_cast<size_t>(i)];
        }
    }
    float errors[2][kMaxGridSize];
    for (float& error : errors[0])
        error = 0.5f;
    for (float& error : errors[1])
        error = 0.5f;
    const int triangles = R_MakeGridTriangles(width, height);
    R_MakeGridNormals(width, height);
    gridSurface_t* grid = R_CreateGridSurface(width, height, errors, triangles);
    grid->lodOrigin[0] = grid->lodOrigin[1] = grid->lodOrigin[2] = 0;
    grid->lodRadius = lodRadius;
    return grid;
}

using Row = std::vector<std::array<float, 3>>;

Row Line(std::vector<float> xs, float y, std::vector<float> zs = {})
{
    Row row;
    for (size_t i = 0; i < xs.size(); ++i)
        row.push_back({xs[i], y, zs.empty() ? 0.0f : zs[i]});
    return row;
}

TEST_F(Stitching, GridAtTheLimitTakesNoColumn)
{
    // B's edge holds (0, 0, 0) and (32, 0, 0) side by side after filler columns far away.
    auto bWithWidth = [](int width) {
        std::vector<float> xs;
        for (int i = 0; i < width - 2; ++i)
            xs.push_back(-1000.0f - static_cast<float>(i));
        xs.push_back(0);
        xs.push_back(32);
        return MakeGrid({Line(xs, 0), Line(xs, -16)});
    };
    for (int width : {64, 65}) {
        SCOPED_TRACE(width);
        m_surfaces = Surfaces(2);
        m_surfaces[0].data = &MakeGrid({Line({0, 16, 32}, 0, {0, 2, 0}), Line({0, 16, 32}, 16)})->surfaceType;
        m_surfaces[1].data = &bWithWidth(width)->surfaceType;
        EXPECT_EQ(R_StitchPatchPair(m_surfaces, 0, 1), width == 64 ? 1 : 0);
        EXPECT_EQ(Grid(1)->width, 65);
        R_FreeGridSurface(Grid(0));
        R_FreeGridSurface(Grid(1));
    }
    m_surfaces.clear();

    vec3_t point = {0, 0, 0};
    gridSurface_t* full = bWithWidth(65);
    EXPECT_EQ(R_GridInsertColumn(full, 64, 0, point, 1), nullptr);
    EXPECT_EQ(full->width, 65); // kept as it was
    R_FreeGridSurface(full);
}

TEST_F(Stitching, EdgesWithMergedPointsAreSkipped)
{
    // A's edge would match B's two points with its first triple; its interior points 1 and 3
    // coincide in one variant.
    for (bool merged : {false, true}) {
        SCOPED_TRACE(merged);
        const float fourth = merged ? 8.05f : 24;
        m_surfaces = Surfaces(2);
        gridSurface_t* a = MakeGrid({Line({0, 8, 16, fourth, 32}, 0, {0, 1, 2, 1, 0}), Line({0, 8, 16, 24, 32}, 16)});
        m_surfaces[0].data = &a->surfaceType;
        m_surfaces[1].data = &MakeGrid({Line({0, 16}, 0, {0, 2}), Line({0, 16}, -16)})->surfaceType;
        EXPECT_EQ(R_GridRowHasMergedPoints(*a, 0), merged);
        EXPECT_FALSE(R_GridRowHasMergedPoints(*a, 5));
        EXPECT_FALSE(R_GridColumnHasMergedPoints(*a, 0));
        EXPECT_EQ(R_StitchPatchPair(m_surfaces, 0, 1), merged ? 0 : 1);
        R_FreeGridSurface(Grid(0));
        R_FreeGridSurface(Grid(1));
    }
    m_surfaces.clear();

    // Columns: interior rows 1 and 3 of a 5-high column within 0.1 on every axis.
    const gridSurface_t* tall = MakeGrid({Line({0, 1}, 0), Line({0, 1}, 4), Line({0, 1}, 8), Line({0, 1}, 4.09f), Line({0, 1}, 16)});
    EXPECT_TRUE(R_GridColumnHasMergedPoints(*tall, 0));
    EXPECT_TRUE(R_GridColumnHasMergedPoints(*tall, 1));
    EXPECT_FALSE(R_GridRowHasMergedPoints(*tall, 0));
    R_FreeGridSurface(const_cast<gridSurface_t*>(tall));
}

TEST_F(Stitching, ErrorsFollowSharedEdgesThroughTheGroup)
{
    // A's first row has the interior point (16, 0): so do B's last row and C's first column.
    // D has it too but another LoD sphere; E is already fixed; F's row holds it beside a
    // merged pair of interior points.
    m_surfaces = Surfaces(6);
    gridSurface_t* a = MakeGrid({Line({0, 16, 32}, 0), Line({0, 16, 32}, 16)});
    gridSurface_t* b = MakeGrid({Line({0, 16, 32}, -16), Line({0, 16, 32}, 0)});
    gridSurface_t* c = MakeGrid({Line({16, 24}, -8), Line({16, 24}, 0), Line({16, 24}, 8)});
    gridSurface_t* d = MakeGrid({Line({0, 16, 32}, 0), Line({0, 16, 32}, 8)}, 2);
    gridSurface_t* e = MakeGrid({Line({0, 16, 32}, 0), Line({0, 16, 32}, -8)});
    gridSurface_t* f = MakeGrid({Line({0, 16, 24, 24.05f, 32}, 8), Line({0, 16, 24, 24.05f, 32}, 0)});
    a->widthLodError[1] = 0.125f;
    e->lodFixed = 2;
    gridSurface_t* grids[] = {a, b, c, d, e, f};
    for (int i = 0; i < 6; ++i)
        m_surfaces[static_cast<size_t>(i)].data = &grids[i]->surfaceType;

    a->lodFixed = 2;
    R_FixSharedVertexLodError(m_surfaces, 1, a);
    EXPECT_EQ(b->widthLodError[1], 0.125f); // row to row
    EXPECT_EQ(b->lodFixed, 2);
    EXPECT_EQ(c->heightLodError[1], 0.125f); // row to column
    EXPECT_EQ(c->widthLodError[1], 0.5f);
    EXPECT_EQ(c->lodFixed, 2);
    EXPECT_EQ(d->widthLodError[1], 0.5f);
    EXPECT_EQ(d->lodFixed, 0);
    EXPECT_EQ(e->widthLodError[1], 0.5f);
    EXPECT_EQ(f->widthLodError[1], 0.5f);
    EXPECT_EQ(f->lodFixed, 0);
    for (gridSurface_t* grid : grids)
        R_FreeGridSurface(grid);
    m_surfaces.clear();
}

TEST_F(Stitching, ErrorsPassOnFromGridsThatTookThem)
{
    // A row to B row (interior (16, 0)), then B's 3-high first column to C's column (interior
    // (0, 8)): C only meets A through B.
    m_surfaces = Surfaces(3);
    gridSurface_t* a = MakeGrid({Line({0, 16, 32}, 0), Line({0, 16, 32}, -16)});
    gridSurface_t* b = MakeGrid({Line({0, 16, 32}, 0), Line({0, 16, 32}, 8), Line({0, 16, 32}, 16)});
    gridSurface_t* c = MakeGrid({Line({-16, 0}, 0), Line({-16, 0}, 8), Line({-16, 0}, 16)});
    a->widthLodError[1] = 0.125f;
    b->heightLodError[1] = 0.75f;
    gridSurface_t* grids[] = {a, b, c};
    for (int i = 0; i < 3; ++i)
        m_surfaces[static_cast<size_t>(i)].data = &grids[i]->surfaceType;
    a->lodFixed = 2;
    R_FixSharedVertexLodError(m_surfaces, 1, a);
    EXPECT_EQ(b->widthLodError[1], 0.125f);
    EXPECT_EQ(b->heightLodError[1], 0.75f); // B's column is not on A's edges
    EXPECT_EQ(c->heightLodError[1], 0.75f); // column to column, from B
    EXPECT_EQ(c->lodFixed, 2);
    for (gridSurface_t* grid : grids)
        R_FreeGridSurface(grid);
    m_surfaces.clear();
}

TEST_F(Stitching, OffLeavesGridsOnTheHunkAndStillSharesErrors)
{
    SetStitchCurves(false);
    m_onHeap = false;
    const std::int64_t before = Hunk_Usage().low.permanent + Hunk_Usage().high.permanent;
    Load({Patch(0, 4, 40), Patch(-16, 4, 4)});
    const std::int64_t loaded = Hunk_Usage().low.permanent + Hunk_Usage().high.permanent;
    EXPECT_GT(loaded, before);
    SurfaceType* const kept[2] = {m_surfaces[0].data, m_surfaces[1].data};
    const float error = Grid(0)->widthLodError[2];
    ASSERT_NE(Grid(1)->widthLodError[1], error);

    const std::string log = Finish();
    EXPECT_EQ(log.find("stitching"), std::string::npos) << log;
    EXPECT_EQ(log.find("stitched"), std::string::npos) << log;
    EXPECT_EQ(m_surfaces[0].data, kept[0]);
    EXPECT_EQ(m_surfaces[1].data, kept[1]);
    EXPECT_EQ(Hunk_Usage().low.permanent + Hunk_Usage().high.permanent, loaded);
    EXPECT_EQ(Grid(1)->width, 3);
    // B's middle point is A's point 2: B takes A's error there.
    EXPECT_EQ(Grid(1)->widthLodError[1], error);
    EXPECT_EQ(Grid(0)->lodFixed, 2);
    EXPECT_EQ(Grid(1)->lodFixed, 2);
}

} // namespace
