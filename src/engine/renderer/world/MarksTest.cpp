// Marks over the faces of a real map against a reading of the file written from its layout and
// the clip rules, and over a small world built here where one rule decides each case.
#include "engine/renderer/world/Marks.h"

#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/renderer/records/QueryRecords.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/GridSurface.h"
#include "engine/renderer/world/WorldPayloads.h"
#include "engine/renderer/world/WorldState.h"

namespace {

using namespace Renderer::Test;
using Point = std::array<float, 3>;

// The fragments index into points by firstPoint and numPoints, counted in points of three floats.
// Entries from count on still hold the filler that Mark put there, so both sums below stop at
// count.
struct Marks {
    int count = 0;
    std::vector<markFragment_t> fragments;
    std::vector<float> points;

    [[nodiscard]] int TotalPoints() const
    {
        int total = 0;
        for (int i = 0; i < count; ++i)
            total += fragments[static_cast<size_t>(i)].numPoints;
        return total;
    }
    // The area of the fragments seen along z.
    [[nodiscard]] double AreaFromAbove() const
    {
        // Shoelace sum in doubles. The modulo joins the last point back to the first. Clockwise
        // pieces add negative areas, so the sign is dropped once at the end; pieces wound in
        // opposite ways would cancel each other.
        double area = 0;
        for (int i = 0; i < count; ++i) {
            const markFragment_t& fragment = fragments[static_cast<size_t>(i)];
            for (int k = 0; k < fragment.numPoints; ++k) {
                const float* a = &points[static_cast<size_t>(3 * (fragment.firstPoint + k))];
                const float* b = &points[static_cast<size_t>(3 * (fragment.firstPoint + (k + 1) % fragment.numPoints))];
                area += 0.5 * (static_cast<double>(a[0]) * b[1] - static_cast<double>(b[0]) * a[1]);
            }
        }
        return std::fabs(area);
    }
};

// The buffers are one entry longer than the limits, and that entry must stay untouched.
constexpr float kUntouched = -12345.0f;

// Calls R_MarkFragments once with guarded buffers and returns what it wrote. A maximum of zero or
// less still gets its guard: maxFragments -1 gives a vector with that one entry, and maxPoints 384
// gives 1155 floats, of which the last is checked.
Marks Mark(const std::vector<Point>& polygon, Point projection, int maxPoints = 384, int maxFragments = 128)
{
    Marks marks;
    marks.points.assign(static_cast<size_t>(3 * std::max(maxPoints, 0) + 3), kUntouched);
    marks.fragments.assign(static_cast<size_t>(std::max(maxFragments, 0) + 1), {-1, -1});
    // A std::array of three floats has the layout of float[3], so the vector can be passed as an
    // array of points. For an empty polygon the count is 0 and data() may be null.
    marks.count = R_MarkFragments(static_cast<int>(polygon.size()), reinterpret_cast<const float(*)[3]>(polygon.data()),
        projection.data(), maxPoints, marks.points.data(), maxFragments, marks.fragments.data());
    // Checked here so that each test calling Mark also tests for writes beyond the limits.
    EXPECT_EQ(marks.points.back(), kUntouched);
    EXPECT_EQ(marks.fragments.back().numPoints, -1);
    return marks;
}

// A 32-unit square about the centre, clockwise seen from above (its side planes face in for a
// projection downwards).
std::vector<Point> Square(float x, float y, float z, bool clockwise = true)
{
    // Square(0, 0, 0) runs (-16, 16), (16, 16), (16, -16), (-16, -16), which covers 32 × 32 = 1024
    // square units, the figure the area checks compare with.
    std::vector<Point> square = {{{x - 16, y + 16, z}, {x + 16, y + 16, z}, {x + 16, y - 16, z}, {x - 16, y - 16, z}}};
    if (!clockwise)
        std::reverse(square.begin(), square.end());
    return square;
}

// One request for the reference script: the point count, the points, the projection and the two
// limits. The test also uses it as its trace text, so a failing square can be fed to the script by
// hand.
std::string Line(const std::vector<Point>& polygon, Point projection, int maxPoints, int maxFragments)
{
    std::ostringstream line;
    // Nine significant digits are enough to bring a float back exactly, so the script works on the
    // same coordinates as the engine.
    line.precision(9);
    line << polygon.size();
    for (const Point& p : polygon)
        line << ' ' << p[0] << ' ' << p[1] << ' ' << p[2];
    line << ' ' << projection[0] << ' ' << projection[1] << ' ' << projection[2] << ' ' << maxPoints << ' ' << maxFragments << '\n';
    return line.str();
}

using AggressorMarks = WorldFixture;

// First checks a few squares with known results, then compares up to 200 sampled squares with the
// script's answers, fragment by fragment and point by point.
TEST_F(AggressorMarks, SquaresAgreeWithTheReference)
{
    LoadLegacyPak(kPak088);
    ASSERT_EQ(Load("maps/aggressor.bsp").first, "");
    const Point down32 = {0, 0, -32};

    // The square floats at -56 and reaches down to -88, so the floor at -64 lies within the
    // projection. The points must land on the floor's height, not stay at the square's.
    const Marks onFloor = Mark(Square(-400, 648, -56), down32);
    ASSERT_EQ(onFloor.count, 1);
    EXPECT_EQ(onFloor.fragments[0].numPoints, 4);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(onFloor.points[static_cast<size_t>(3 * k + 2)], -64.0f);
    EXPECT_NEAR(onFloor.AreaFromAbove(), 1024, 1e-3);

    // Here the square lies over several faces and is cut into three pieces. Their areas must still
    // add up to 1024, so a lost piece or a doubled one would show.
    const Marks acrossFaces = Mark(Square(0, 400, -56), down32);
    EXPECT_EQ(acrossFaces.count, 3);
    EXPECT_EQ(acrossFaces.TotalPoints(), 11);
    EXPECT_NEAR(acrossFaces.AreaFromAbove(), 1024, 1e-3);

    // With the winding reversed the side planes face outwards, so the same two places take
    // nothing.
    EXPECT_EQ(Mark(Square(-400, 648, -56, false), down32).count, 0);
    EXPECT_EQ(Mark(Square(0, 400, -56, false), down32).count, 0);

    // Squares at the map tool's sample points in open space (a cluster), projected 128 units
    // down.
    const Point down128 = {0, 0, -128};
    // The squares and the request lines are filled side by side, because the answers come back in
    // request order and carry no name of their own.
    std::vector<std::vector<Point>> squares;
    std::string input;
    std::istringstream sampled(MapTool({"sample", MapSource(kPak088, "maps/aggressor.bsp"), "2000", "11"}));
    for (std::string line; std::getline(sampled, line) && squares.size() < 200;) {
        float x, y, z;
        int leaf, cluster;
        std::istringstream(line) >> x >> y >> z >> leaf >> cluster;
        // Samples with a negative cluster are not in open space. They don't count towards the 200.
        if (cluster < 0)
            continue;
        squares.push_back(Square(x, y, z));
        input += Line(squares.back(), down128, 384, 128);
    }
    // The script runs once for the whole batch. Its output is read as one stream: a fragment count
    // per square, then for each fragment its point count and coordinates.
    std::istringstream reference(RunPythonTool(VEXMOR_SOURCE_DIR "/src/engine/renderer/world/testdata/marks_reference.py",
        {MapSource(kPak088, "maps/aggressor.bsp")}, input, "/usr/bin/python3"));
    int marked = 0;
    for (const std::vector<Point>& square : squares) {
        SCOPED_TRACE(Line(square, down128, 384, 128));
        const Marks marks = Mark(square, down128);
        // If the output has already run out, the read leaves -1, which no real count equals, so a
        // script that stops early fails the test.
        int expectedCount = -1;
        reference >> expectedCount;
        // A wrong count has to end the test here: the reads that follow would be out of step with
        // the stream and each later square would seem to fail.
        ASSERT_EQ(marks.count, expectedCount);
        marked += marks.count > 0;
        for (int i = 0; i < marks.count; ++i) {
            const markFragment_t& fragment = marks.fragments[static_cast<size_t>(i)];
            int expectedPoints = 0;
            reference >> expectedPoints;
            ASSERT_EQ(fragment.numPoints, expectedPoints) << i;
            // Walks the coordinates one by one, three per point, starting at float 3 * firstPoint.
            // The tolerance allows for the two programs rounding differently.
            for (int k = 0; k < 3 * fragment.numPoints; ++k) {
                float expected = 0;
                reference >> expected;
                EXPECT_NEAR(marks.points[static_cast<size_t>(3 * fragment.firstPoint + k)], expected, 1e-3f) << i;
            }
        }
    }
    // If both sides answered 0 for nearly all squares, the comparison above would pass without
    // testing any clipping.
    EXPECT_GE(marked, 20) << "too few samples reach a floor to show anything";
}

// One leaf holding the surfaces a case adds, in order.
class SmallWorld {
public:
    SmallWorld()
    {
        m_leaf.contents = 0;
        m_leaf.area = 0;
        m_nomarks.surfaceBits = 0x20;
    }

    // The normal is taken as given and not worked out from the corners, so a case can turn the
    // plane away while the triangles keep their winding.
    void AddFace(std::vector<Point> corners, Point normal, bool nomarks = false)
    {
        faceSurface_t& face = m_faces.emplace_back();
        face.surfaceType = SurfaceType::Face;
        std::copy(normal.begin(), normal.end(), face.plane.normal);
        // Any corner would do, as they share the plane. For kFloor with the normal up this gives
        // -8, and with the normal down 8.
        face.plane.dist = normal[0] * corners[0][0] + normal[1] * corners[0][1] + normal[2] * corners[0][2];
        Fan(corners, face.numVerts, face.verts, face.numTriangles, face.triangles);
        // The surface is handed on as a pointer to its type tag, as worldSurface_t::data expects.
        // The code that reads it picks the structure by that tag.
        Add(&face.surfaceType, nomarks);
    }
    void AddSoup(std::vector<Point> corners)
    {
        triSurface_t& soup = m_soups.emplace_back();
        soup.surfaceType = SurfaceType::Triangles;
        Fan(corners, soup.numVerts, soup.verts, soup.numTriangles, soup.triangles);
        Add(&soup.surfaceType, false);
    }
    // A 2 × 2 grid, row by row.
    void AddGrid(std::array<Point, 4> points)
    {
        // Sets just the type, the size and the vertices; the grid's triangle list and error tables
        // are not filled in.
        gridSurface_t& grid = m_grids.emplace_back();
        grid.surfaceType = SurfaceType::Grid;
        grid.width = grid.height = 2;
        std::vector<worldVertex_t>& verts = m_verts.emplace_back(4);
        for (size_t i = 0; i < 4; ++i)
            std::copy(points[i].begin(), points[i].end(), verts[i].xyz);
        grid.numVerts = 4;
        grid.verts = verts.data();
        Add(&grid.surfaceType, false);
    }

    // Must follow the last Add call, since it takes the count and the pointers as they are now.
    // The list is built afresh each time, in the order of adding.
    void Install()
    {
        m_entries.clear();
        for (worldSurface_t& surface : m_surfaces)
            m_entries.push_back(&surface);
        m_leaf.numMarkSurfaces = static_cast<int>(m_entries.size());
        // The single node is the leaf itself, so a walk from the root ends at once and finds all
        // the surfaces.
        m_world.numNodes = 1;
        m_world.nodes = &m_leaf;
        m_world.markSurfaces = m_entries.data();
        // The global now points into this object. Before it is destroyed or soon after, and before
        // the next mark, another world or null has to be put there.
        R_WorldState().world = &m_world;
    }

private:
    void Fan(const std::vector<Point>& corners, int& numVerts, worldVertex_t*& verts, int& numTriangles, srfTriangle_t*& triangles)
    {
        std::vector<worldVertex_t>& vertices = m_verts.emplace_back(corners.size());
        for (size_t i = 0; i < corners.size(); ++i)
            std::copy(corners[i].begin(), corners[i].end(), vertices[i].xyz);
        std::vector<srfTriangle_t>& fan = m_triangles.emplace_back();
        // Each triangle starts at corner 0: four corners give (0, 1, 2) and (0, 2, 3), three give
        // one triangle. This holds for convex outlines.
        for (int i = 1; i + 1 < static_cast<int>(corners.size()); ++i)
            fan.push_back({{0, i, i + 1}});
        numVerts = static_cast<int>(vertices.size());
        verts = vertices.data();
        numTriangles = static_cast<int>(fan.size());
        // Taken only after the last push_back, because a growing vector moves its elements.
        triangles = fan.data();
    }
    void Add(SurfaceType* data, bool nomarks)
    {
        worldSurface_t& surface = m_surfaces.emplace_back();
        surface.viewCount = -1;
        surface.shader = nomarks ? &m_nomarks : &m_plain;
        surface.data = data;
    }

    shader_t m_plain;
    shader_t m_nomarks;
    // Deques, because adding at the end leaves the existing elements where they are. Surfaces,
    // vertices and triangles are linked by raw pointers while the case is still adding more.
    std::deque<faceSurface_t> m_faces;
    std::deque<triSurface_t> m_soups;
    std::deque<gridSurface_t> m_grids;
    std::deque<std::vector<worldVertex_t>> m_verts;
    std::deque<std::vector<srfTriangle_t>> m_triangles;
    std::deque<worldSurface_t> m_surfaces;
    std::vector<worldSurface_t*> m_entries;
    bspTreeNode_t m_leaf {};
    bspWorld_t m_world {};
};

// Counter-clockwise seen from above: faces up.
const std::vector<Point> kFloor = {{{-64, -64, -8}, {64, -64, -8}, {64, 64, -8}, {-64, 64, -8}}};
// The square's sides in 64 points, then one far out as the 65th.
std::vector<Point> LongSquare()
{
    std::vector<Point> points;
    const std::vector<Point> corners = Square(0, 0, 0);
    for (size_t side = 0; side < 4; ++side) {
        const Point& a = corners[side];
        const Point& b = corners[(side + 1) % 4];
        // Sixteen steps of 2 units from each corner. The corner at the far end is left out, as the
        // next side begins with it, so no point appears twice.
        for (int k = 0; k < 16; ++k) {
            const float t = static_cast<float>(k) / 16;
            points.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, 0});
        }
    }
    points.push_back({200, 0, 0});
    return points;
}

// A cell rising along y so that both of its triangles face the projection at minus the given
// cosine.
std::array<Point, 4> SteepCell(float cosine)
{
    // The tangent of the slope angle, from its cosine. A cosine of 0.2 gives about 4.9, so the
    // cell's edges lie some 78 units above and below -8.
    const float slope = std::sqrt(1 / (cosine * cosine) - 1);
    return {{{-64, -16, -8 - 16 * slope}, {64, -16, -8 - 16 * slope}, {-64, 16, -8 + 16 * slope}, {64, 16, -8 + 16 * slope}}};
}

struct EdgeCase {
    const char* name;
    void (*build)(SmallWorld&);
    std::vector<Point> polygon;
    int maxPoints;
    int maxFragments;
    // The opposite of the cvar's sense: true sets r_noMarksOnTrisurfs to 0.
    bool marksOnTriangles;
    int count;
    int totalPoints;
};

TEST(Marks, EdgeCases)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The floor cases split kFloor along y = x, which runs through two corners of the square. Each
    // half is therefore a triangle, and the expected result is two fragments with six points.
    const EdgeCase cases[] = {
        {"a floor takes the square as two fragments", [](SmallWorld& w) { w.AddFace(kFloor, {0, 0, 1}); }, Square(0, 0, 0), 384, 128, false, 2, 6},
        {"a face along the projection takes nothing",
            [](SmallWorld& w) { w.AddFace({{{0, -64, -64}, {0, 64, -64}, {0, 64, 64}, {0, -64, 64}}}, {1, 0, 0}); }, Square(0, 0, 0), 384, 128, false, 0, 0},
        {"a face turned away takes nothing", [](SmallWorld& w) { w.AddFace(kFloor, {0, 0, -1}); }, Square(0, 0, 0), 384, 128, false, 0, 0},
        {"a nomarks shader takes nothing", [](SmallWorld& w) { w.AddFace(kFloor, {0, 0, 1}, true); }, Square(0, 0, 0), 384, 128, false, 0, 0},
        {"triangle surfaces take nothing by default", [](SmallWorld& w) { w.AddSoup(kFloor); }, Square(0, 0, 0), 384, 128, false, 0, 0},
        {"triangle surfaces take marks when allowed", [](SmallWorld& w) { w.AddSoup(kFloor); }, Square(0, 0, 0), 384, 128, true, 2, 6},
        {"a grid cell at -0.07 takes its second triangle only", [](SmallWorld& w) { w.AddGrid(SteepCell(0.07f)); }, Square(0, 0, 0), 384, 128, false, 1, 4},
        {"a grid cell at -0.2 takes both", [](SmallWorld& w) { w.AddGrid(SteepCell(0.2f)); }, Square(0, 0, 0), 384, 128, false, 2, 8},
        {"a fragment one point short is dropped and the next still fits",
            [](SmallWorld& w) {
                // This triangle holds the whole square, so its fragment has four points and the
                // buffer has room for three.
                w.AddFace({{{-64, -64, -8}, {64, -64, -8}, {0, 64, -8}}}, {0, 0, 1});
                // This one lies inside the square, so it comes through whole with three points. It
                // fits only if the dropped fragment used up no room.
                w.AddFace({{{-8, -8, -8}, {8, -8, -8}, {0, 8, -8}}}, {0, 0, 1});
            },
            Square(0, 0, 0), 3, 128, false, 1, 3},
        {"the 65th point makes no side plane", [](SmallWorld& w) { w.AddFace({{{-64, -64, -8}, {64, -64, -8}, {0, 64, -8}}}, {0, 0, 1}); }, LongSquare(), 384, 128, false, 1, 4},
        {"the fragment maximum ends the call", [](SmallWorld& w) { w.AddFace(kFloor, {0, 0, 1}); w.AddSoup(kFloor); }, Square(0, 0, 0), 384, 1, true, 1, 3},
        {"no points", [](SmallWorld& w) { w.AddFace(kFloor, {0, 0, 1}); }, {}, 384, 128, false, 0, 0},
        {"no room for points", [](SmallWorld& w) { w.AddFace(kFloor, {0, 0, 1}); }, Square(0, 0, 0), 0, 128, false, 0, 0},
        {"a negative fragment maximum", [](SmallWorld& w) { w.AddFace(kFloor, {0, 0, 1}); }, Square(0, 0, 0), 384, -1, false, 0, 0},
        {"a non-finite point", [](SmallWorld& w) { w.AddFace(kFloor, {0, 0, 1}); }, {{-16, 16, 0}, {16, 16, nan}, {16, -16, 0}}, 384, 128, false, 0, 0},
        {"huge points", [](SmallWorld& w) { w.AddFace(kFloor, {0, 0, 1}); }, {{-3e38f, 3e38f, 0}, {3e38f, 3e38f, 0}, {3e38f, -3e38f, 0}}, 384, 128, false, 0, 0},
    };
    for (const EdgeCase& c : cases) {
        SCOPED_TRACE(c.name);
        SmallWorld world;
        c.build(world);
        world.Install();
        // Set for each case, so that no case depends on the one before it.
        Cvar_Set("r_noMarksOnTrisurfs", c.marksOnTriangles ? "0" : "1");
        const Marks marks = Mark(c.polygon, {0, 0, -32}, c.maxPoints, c.maxFragments);
        EXPECT_EQ(marks.count, c.count);
        EXPECT_EQ(marks.TotalPoints(), c.totalPoints);
        // Only squares have the known area of 1024. It is an upper bound here because a small
        // face, a steep cell or a fragment limit may leave part of the square unmarked.
        if (c.count > 0 && c.polygon.size() == 4) {
            EXPECT_LE(marks.AreaFromAbove(), 1024.001);
        }
    }
    Cvar_Set("r_noMarksOnTrisurfs", "1");
    // The last case's world is gone by now, so the pointer has to be cleared before the next call.
    R_WorldState().world = nullptr;
    // No world, no marks.
    EXPECT_EQ(Mark(Square(0, 0, 0), {0, 0, -32}).count, 0);
    // An infinite projection.
    SmallWorld world;
    // The same floor and square as the first case, which gave two fragments, so the zero comes
    // from the projection alone.
    world.AddFace(kFloor, {0, 0, 1});
    world.Install();
    EXPECT_EQ(Mark(Square(0, 0, 0), {0, 0, -std::numeric_limits<float>::infinity()}).count, 0);
    R_WorldState().world = nullptr;
}

} // namespace
