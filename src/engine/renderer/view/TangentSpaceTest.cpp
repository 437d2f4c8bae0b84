/*
 * Checks the tangent-space functions against tables of small cases worked out by hand. Each table
 * row feeds one call, and the named rows are traced so that a failure tells which row broke.
 * Degenerate input is covered beside the usual kind, because the functions differ in how they
 * treat zero.
 */
#include "engine/renderer/view/TangentSpace.h"

#include <cmath>

#include <gtest/gtest.h>

#include "engine/renderer/testing/VectorExpect.h"

namespace {

using RendererTest::ExpectPoint;
using RendererTest::ExpectVector;


// The triangle stays fixed with its edges along x and y, so only the texture coordinates vary. In
// the scaled row the raw tangent is 0.5 × edge1 and the raw binormal 4 × edge2; normalising
// removes both factors.
TEST(TangentSpace, TangentAndBinormalFollowTheTextureAxes)
{
    struct Case {
        const char* name;
        vec2_t st1, st2;
        vec3_t tangent, binormal;
    };
    const vec3_t p0 = {0, 0, 0};
    const vec3_t p1 = {1, 0, 0};
    const vec3_t p2 = {0, 1, 0};
    const Case cases[] = {
        {"aligned", {1, 0}, {0, 1}, {1, 0, 0}, {0, 1, 0}},
        {"scaled", {4, 0}, {0, 0.5f}, {1, 0, 0}, {0, 1, 0}},
        // s runs against x: the determinant is negative and all four differences flip, so the
        // tangent follows s and the binormal stays with t.
        {"mirrored", {-1, 0}, {0, 1}, {-1, 0, 0}, {0, 1, 0}},
        {"swapped axes", {0, 1}, {1, 0}, {0, 1, 0}, {1, 0, 0}},
        {"no texture extent", {0, 0}, {0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    const vec2_t st0 = {0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vec3_t tangent;
        vec3_t binormal;
        R_CalcTangentSpace(tangent, binormal, p0, p1, p2, st0, c.st1, c.st2);
        ExpectVector(tangent, c.tangent);
        ExpectVector(binormal, c.binormal);
    }
}

// The first row crosses (0, 1, 0) with (1, 0, 0), which gives (0, 0, -1). Collinear points give a
// zero cross product, which must stay zero instead of turning into NaN.
TEST(TangentSpace, TriangleNormals)
{
    struct Case {
        const char* name;
        vec3_t p0, p1, p2, normal;
    };
    const Case cases[] = {
        {"counter-clockwise from above faces down", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1}},
        {"clockwise faces up", {0, 0, 0}, {0, 5, 0}, {5, 0, 0}, {0, 0, 1}},
        {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vec3_t normal;
        R_CalcNormalForTriangle(normal, c.p0, c.p1, c.p2);
        ExpectVector(normal, c.normal);
    }
}

TEST(TangentSpace, FastNormalize)
{
    struct Case {
        vec3_t in, out;
    };
    // Lengths 5, 0.001 and about 17320 try the fast root over a wide range of magnitudes.
    const Case cases[] = {{{3, 4, 0}, {0.6f, 0.8f, 0}}, {{0, 0, -1e-3f}, {0, 0, -1}}, {{1e4f, 1e4f, 1e4f}, {0.57735027f, 0.57735027f, 0.57735027f}}};
    for (const Case& c : cases) {
        vec3_t v = {c.in[0], c.in[1], c.in[2]};
        VectorNormalizeFast(v);
        ExpectVector(v, c.out, 2e-7f);
    }
    // Pins the missing zero test: a caller has to rule out zero vectors itself.
    vec3_t zero = {0, 0, 0};
    VectorNormalizeFast(zero);
    EXPECT_FALSE(std::isfinite(zero[0]));
}

// In the diagonal row the normal has length 5, so the distance -10 becomes -2.
TEST(TangentSpace, UnitizePlane)
{
    struct Case {
        const char* name;
        vec3_t normal;
        float dist;
        vec3_t unitNormal;
        float unitDist;
    };
    const Case cases[] = {
        {"scaled", {0, 0, 2}, 6, {0, 0, 1}, 3},
        {"diagonal", {3, 0, -4}, -10, {0.6f, 0, -0.8f}, -2},
        {"already unit", {0, 1, 0}, 7, {0, 1, 0}, 7},
        {"zero normal keeps its distance", {0, 0, 0}, 5, {0, 0, 0}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cplane_t plane = {{c.normal[0], c.normal[1], c.normal[2]}, c.dist, 0, 0, {}};
        UnitizePlane(plane);
        ExpectVector(plane.normal, c.unitNormal);
        EXPECT_NEAR(plane.dist, c.unitDist, 1e-5f);
    }
}

} // namespace
