// The facets of patches and triangle soups made in the test.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/collision/PatchFacets.h"
#include "engine/collision/SurfaceCollide.h"
#include "engine/collision/TriangleSoupFacets.h"
#include "engine/collision/testing/MapTestSupport.h"
#include "engine/core/string/Format.h"

namespace {

using namespace CollisionTest;

// The result is signed: positive on the side the normal points to, zero on the plane.
float PlaneDistance(const cFacetPlane_t& plane, const vec3_t point)
{
    return plane.plane[0] * point[0] + plane.plane[1] * point[1] + plane.plane[2] * point[2] - plane.plane[3];
}

// width × height control points, point[j × width + i] at place(i, j).
std::vector<float> PatchPoints(int width, int height, const std::function<void(int, int, float*)>& place)
{
    // Three floats for each point, row after row. Casting width first makes the whole product
    // size_t.
    std::vector<float> points(static_cast<size_t>(width) * height * 3);
    for (int j = 0; j < height; j++) {
        for (int i = 0; i < width; i++)
            place(i, j, &points[(static_cast<size_t>(j) * width + i) * 3]);
    }
    return points;
}

const vec3_t* AsPoints(const std::vector<float>& points)
{
    // The result borrows the vector's storage, so the vector must outlive it and must not grow
    // meanwhile.
    return reinterpret_cast<const vec3_t*>(points.data());
}

TEST_F(MapTest, FlatPatchWithStraightMidpointsIsOneFacet)
{
    // Axis-aligned at height 16, its middle row and column exactly halfway.
    std::vector<float> points = PatchPoints(3, 3, [](int i, int j, float* p) {
        p[0] = 32.0f * i;
        p[1] = 32.0f * j;
        p[2] = 16;
    });
    const cSurfaceCollide_t* sc = CM_GeneratePatchFacets(3, 3, AsPoints(points));
    // The nine points span four squares, but the middle row and column add no shape, so a single
    // square is left.
    ASSERT_EQ(sc->numFacets, 1);
    // The surface plane and one plane per edge: every bevel was one of them and was skipped.
    EXPECT_EQ(sc->numPlanes, 5);
    const cFacet_t& facet = sc->facets[0];
    // Stops the test here if the count differs, because the lines below rely on border 4 being the
    // last one.
    ASSERT_EQ(facet.numBorders, 5);
    EXPECT_EQ(facet.borderPlanes[4], facet.surfacePlane);
    EXPECT_EQ(facet.borderInward[4], 1);

    const cFacetPlane_t& surface = sc->planes[facet.surfacePlane];
    EXPECT_EQ(std::fabs(surface.plane[2]), 1.0f);
    // The normal may point up or down. Multiplying by its z gives the height either way: (0, 0,
    // -1) with distance -16 also yields 16.
    EXPECT_EQ(surface.plane[3] * surface.plane[2], 16.0f);
    // Only z can be negative here, and z is bit 2, hence 4.
    EXPECT_EQ(surface.signbits, surface.plane[2] < 0 ? 4 : 0);

    // The four edges: x = 0, x = 64, y = 0, y = 64, each facing into the square when the
    // inward flag says so.
    struct Edge {
        int axis;
        float at;
    };
    // Each border strikes out the edge it lies on, in whatever order the borders come. Two borders
    // on one edge would leave another edge unstruck, and the list would not end empty.
    std::vector<Edge> expected = {{0, 0}, {0, 64}, {1, 0}, {1, 64}};
    const vec3_t centre = {32, 32, 16};
    for (int k = 0; k < 4; k++) {
        SCOPED_TRACE(k);
        ASSERT_GE(facet.borderPlanes[k], 0);
        ASSERT_LT(facet.borderPlanes[k], sc->numPlanes);
        const cFacetPlane_t& border = sc->planes[facet.borderPlanes[k]];
        // The normal must lie along x or y. If it is not x, y is assumed, and the next line stops
        // the test when that is wrong.
        int axis = std::fabs(border.plane[0]) == 1.0f ? 0 : 1;
        ASSERT_EQ(std::fabs(border.plane[axis]), 1.0f);
        EXPECT_EQ(border.plane[2], 0.0f);
        // Removes the normal's sign as for the height above: a normal of -1 with distance -64 is
        // the edge at 64.
        float at = border.plane[3] * border.plane[axis];
        std::erase_if(expected, [&](const Edge& e) { return e.axis == axis && e.at == at; });
        // With the flag at 0 the reverse of the stored plane faces inward, so the sign is turned.
        // The edge x = 64 stored as normal +1, distance 64 puts the centre at -32, which becomes
        // 32.
        float inside = PlaneDistance(border, centre) * (facet.borderInward[k] ? 1 : -1);
        EXPECT_GT(inside, 0);
    }
    EXPECT_TRUE(expected.empty());

    // The points span 0 to 64 in x and y and lie at 16 in z; each side is widened by 1.
    const float bounds[2][3] = {{-1, -1, 15}, {65, 65, 17}};
    for (int axis = 0; axis < 3; axis++) {
        EXPECT_EQ(sc->bounds[0][axis], bounds[0][axis]);
        EXPECT_EQ(sc->bounds[1][axis], bounds[1][axis]);
    }
}

TEST_F(MapTest, PatchOnALineGivesNoFacets)
{
    // Every square's triangles lack a plane, and so do the edges built on them.
    std::vector<float> points = PatchPoints(3, 3, [](int i, int j, float* p) {
        // Nine distinct points 16 apart, from 0 to 128 along the x axis: no two coincide, yet no
        // three span a plane.
        p[0] = 16.0f * i + 48.0f * j;
        p[1] = 0;
        p[2] = 0;
    });
    const cSurfaceCollide_t* sc = nullptr;
    // A drop would leave sc null, so the test must end here before sc is read.
    ASSERT_EQ(DropMessage([&] { sc = CM_GeneratePatchFacets(3, 3, AsPoints(points)); }), "<no drop>");
    EXPECT_EQ(sc->numFacets, 0);
    EXPECT_EQ(sc->numPlanes, 0);
}

TEST_F(MapTest, RefusesPatchesAndSoupsItCannotBuild)
{
    // Enough points for the largest grid in the cases. They all lie at the origin, so the accepted
    // cases show only that nothing drops.
    std::vector<float> points(131 * 131 * 3, 0.0f);
    const vec3_t* p = AsPoints(points);
    // The messages print the pointers themselves, so the expected texts are formatted from the
    // same addresses.
    const void* pointsShown = p;
    // Two triangles. The cases with fewer indexes use just the front of the array.
    const int32_t indexes[] = {0, 1, 2, 0, 2, 1};
    struct Case {
        const char* name;
        std::function<void()> build;
        std::string drop;
    };
    const std::string badPatch = "CM_GeneratePatchFacets: bad parameters: (%i, %i, %p)";
    const std::string even = "CM_GeneratePatchFacets: even sizes are invalid for quadratic meshes";
    const std::string badSoup = "CM_GenerateTriangleSoupCollide: bad parameters: (%i, %p, %i, %p)";
    const void* none = nullptr;
    const void* indexesShown = indexes;
    // The size range is tested before evenness: a height of 2 is reported as a bad parameter, a
    // height of 4 as an even size.
    const Case cases[] = {
        {"4 x 3", [&] { (void)CM_GeneratePatchFacets(4, 3, p); }, even},
        {"3 x 4", [&] { (void)CM_GeneratePatchFacets(3, 4, p); }, even},
        {"1 x 3", [&] { (void)CM_GeneratePatchFacets(1, 3, p); }, Str::Format(badPatch, 1, 3, pointsShown)},
        {"3 x 2", [&] { (void)CM_GeneratePatchFacets(3, 2, p); }, Str::Format(badPatch, 3, 2, pointsShown)},
        {"3 x 3 without points", [&] { (void)CM_GeneratePatchFacets(3, 3, nullptr); },
            Str::Format(badPatch, 3, 3, none)},
        {"131 x 3", [&] { (void)CM_GeneratePatchFacets(131, 3, p); },
            "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE"},
        {"3 x 131", [&] { (void)CM_GeneratePatchFacets(3, 131, p); },
            "CM_GeneratePatchFacets: source is > MAX_GRID_SIZE"},
        {"129 x 129", [&] { (void)CM_GeneratePatchFacets(129, 129, p); }, "<no drop>"},
        {"soup of 2 vertices", [&] { (void)CM_GenerateTriangleSoupCollide(2, p, 6, indexes); },
            Str::Format(badSoup, 2, pointsShown, 6, indexesShown)},
        {"soup of 2 indexes", [&] { (void)CM_GenerateTriangleSoupCollide(3, p, 2, indexes); },
            Str::Format(badSoup, 3, pointsShown, 2, indexesShown)},
        {"soup of 3 indexes", [&] { (void)CM_GenerateTriangleSoupCollide(3, p, 3, indexes); }, "<no drop>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DropMessage(c.build), c.drop);
    }
}

// A 65 × 65 patch bent to and fro along its columns, its rows or both: control points of odd
// columns (rows) stand out by the amplitude, so every curve segment strays amplitude / 2 from
// its chord, and each subdivision quarters that. An amplitude of 40 needs one subdivision of
// every segment (65 points on the curve); 200 needs two, which would end at 129 points but
// needs room for 131 while the last segment is cut; 1000 needs three.
TEST_F(MapTest, SubdivisionOfCurvedPatchesStaysInsideTheGrid)
{
    struct Case {
        const char* name;
        float columnAmplitude;
        float rowAmplitude;
        const char* drop;
        int facets; // -1: not checked
    };
    const char* tooLarge = "CM_GeneratePatchFacets: subdivided grid is > MAX_GRID_SIZE";
    // How far a segment strays after each cut: amplitude 40 gives 20, then 5; 200 gives 100, 25,
    // then 6.25; 1000 gives 500, 125, 31.25, then about 7.8. When only the columns are bent, their
    // 32 segments cut once make 64 strips, while the straight rows keep 32, so 64 × 32 flat
    // squares give one facet each.
    const Case cases[] = {
        {"columns cut once", 40, 0, "<no drop>", 64 * 32},
        {"rows cut once", 0, 40, "<no drop>", 32 * 64},
        {"both cut once", 40, 40, "<no drop>", -1},
        {"columns cut twice", 200, 0, tooLarge, -1},
        {"rows cut twice", 0, 200, tooLarge, -1},
        {"columns cut three times", 1000, 0, tooLarge, -1},
        {"both cut three times", 1000, 1000, tooLarge, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> points = PatchPoints(65, 65, [&](int i, int j, float* p) {
            p[0] = 16.0f * i;
            p[1] = 16.0f * j;
            // The lowest bit picks the odd columns and rows. Where both are odd the two amplitudes
            // add up.
            p[2] = (i & 1) * c.columnAmplitude + (j & 1) * c.rowAmplitude;
        });
        // Starts as null in each case and stays so when the build drops, which is how the check
        // below skips the cases that expect a drop.
        const cSurfaceCollide_t* sc = nullptr;
        ASSERT_EQ(DropMessage([&] {
            sc = CM_GeneratePatchFacets(65, 65, AsPoints(points));
        }),
            c.drop);
        if (!sc)
            continue;
        if (c.facets >= 0) {
            EXPECT_EQ(sc->numFacets, c.facets);
        }
        // The curve's highest points lie halfway up the amplitude.
        EXPECT_EQ(sc->bounds[1][2], (c.columnAmplitude + c.rowAmplitude) / 2 + 1);
        // The last column stands at 16 × 64 = 1024, and the bounds are widened by 1.
        EXPECT_EQ(sc->bounds[1][0], 1025);
    }
}

// Triangles given by their corners, three to a triangle.
const cSurfaceCollide_t* Soup(const std::vector<float>& corners)
{
    // Every corner becomes a vertex of its own, and index k names vertex k. Triangles that touch
    // therefore share no indexes, and can share planes only through the positions of their
    // corners.
    int vertexCount = static_cast<int>(corners.size() / 3);
    std::vector<int32_t> indexes(vertexCount);
    for (int k = 0; k < vertexCount; k++)
        indexes[k] = k;
    return CM_GenerateTriangleSoupCollide(vertexCount, AsPoints(corners), vertexCount, indexes.data());
}

bool PassesThrough(const cFacetPlane_t& plane, const vec3_t a, const vec3_t b)
{
    // Allows 0.1 because a plane found for three points may be an earlier one that passes within
    // 0.1 of them.
    return std::fabs(PlaneDistance(plane, a)) <= 0.1f && std::fabs(PlaneDistance(plane, b)) <= 0.1f;
}

TEST_F(MapTest, CoplanarSoupTrianglesShareTheirSurfacePlane)
{
    // Two halves of a square, wound the same way; the edge from (64, 0) to (0, 64) is common.
    const cSurfaceCollide_t* sc = Soup({0, 0, 8, 64, 0, 8, 0, 64, 8, /**/ 64, 0, 8, 64, 64, 8, 0, 64, 8});
    ASSERT_EQ(sc->numFacets, 2);
    EXPECT_EQ(sc->facets[0].surfacePlane, sc->facets[1].surfacePlane);
    // Counts planes with a vertical normal, facing either way, so a reversed copy of the surface
    // plane would be noticed too.
    int horizontal = 0;
    for (int p = 0; p < sc->numPlanes; p++)
        horizontal += std::fabs(sc->planes[p].plane[2]) == 1.0f;
    EXPECT_EQ(horizontal, 1);

    const vec3_t a = {64, 0, 8};
    const vec3_t b = {0, 64, 8};
    int common[2] = {-1, -1};
    for (int f = 0; f < 2; f++) {
        const cFacet_t& facet = sc->facets[f];
        for (int k = 0; k < facet.numBorders; k++) {
            int plane = facet.borderPlanes[k];
            // The surface plane holds the whole triangle and so passes through both points as
            // well; it must be left out.
            if (plane != facet.surfacePlane && PassesThrough(sc->planes[plane], a, b)) {
                EXPECT_EQ(common[f], -1) << "two borders on the common edge";
                common[f] = plane;
            }
        }
    }
    // Both must be found before they serve as indexes, since -1 is no plane number.
    ASSERT_NE(common[0], -1);
    ASSERT_NE(common[1], -1);
    // The first triangle runs along the common edge from (64, 0) to (0, 64), the second back
    // again. Their edge planes face opposite ways, and CM_FindPlaneFromPoints does not reuse a
    // plane that faces the other way.
    EXPECT_NE(common[0], common[1]);
    const float* n0 = sc->planes[common[0]].plane;
    const float* n1 = sc->planes[common[1]].plane;
    // Opposite unit normals have a dot product of -1. The distances are about 45.25 and -45.25,
    // which is 64 / √2 with either sign.
    EXPECT_NEAR(n0[0] * n1[0] + n0[1] * n1[1] + n0[2] * n1[2], -1.0f, 1e-5f);
    EXPECT_NEAR(n0[3], -n1[3], 0.02f);
}

TEST_F(MapTest, SoupTrianglesWithoutAPlaneOrOutsideTheMapGiveNoFacet)
{
    struct Case {
        const char* name;
        std::vector<float> corners;
        int facets;
    };
    // The third case shows that a triangle without a plane is skipped alone. The far triangles do
    // have planes; between 131000 and 131100 units out they stop giving facets, and the last case
    // tries the negative side.
    const Case cases[] = {
        {"collinear", {0, 0, 0, 32, 32, 0, 64, 64, 0}, 0},
        {"two corners in one", {0, 0, 0, 0, 0, 0, 64, 64, 0}, 0},
        {"collinear beside a good one", {0, 0, 0, 32, 32, 0, 64, 64, 0, /**/ 0, 0, 0, 64, 0, 0, 0, 64, 0}, 1},
        {"just inside the map", {0, 0, 131000, 64, 0, 131000, 0, 64, 131000}, 1},
        {"just past the map's bound", {0, 0, 131100, 64, 0, 131100, 0, 64, 131100}, 0},
        {"200000 units out", {0, 0, 200000, 64, 0, 200000, 0, 64, 200000}, 0},
        {"200000 units out below", {0, -200000, 0, 0, -200000, 64, 64, -200000, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const cSurfaceCollide_t* sc = nullptr;
        // A triangle that cannot be used is left out without a drop, and a record is still
        // returned, possibly with no facets.
        ASSERT_EQ(DropMessage([&] { sc = Soup(c.corners); }), "<no drop>");
        EXPECT_EQ(sc->numFacets, c.facets);
    }
}

} // namespace
