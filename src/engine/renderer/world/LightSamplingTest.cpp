// Sampling the light grid at points and lighting entities from it: a grid made here, and the
// grid of a real map against the Python reference written from the grid's rules.
#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/testing/VectorExpect.h"
#include "engine/renderer/testing/WorldTestSupport.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/LightSampling.h"
#include "engine/renderer/world/WorldState.h"

namespace {

using RendererTest::ExpectVector;

// One sample in the order of R_LightForPoint's outputs, so that computed and expected light can be
// compared as a whole.
struct Light {
    float ambient[3];
    float directed[3];
    float direction[3];
};

// A 4 × 5 × 6 grid at spacing (64, 64, 128) from the origin; every point lit differently.
class LightSampling : public testing::Test {
protected:
    void SetUp() override
    {
        const int bounds[3] = {4, 5, 6};
        for (int k = 0; k < 3; ++k) {
            world.lightGridBounds[k] = bounds[k];
            world.lightGridInverseSize[k] = k == 2 ? 1.0f / 128 : 1.0f / 64;
        }
        color.resize(4 * 120);
        direction.resize(4 * 120);
        // Red runs from 10 to 129, so a sample from the wrong point shows. Green 40 at alpha 128
        // decodes to an ambient of about 0.157, above the default forced 0.125, so these points
        // keep their decoded ambient.
        for (int i = 0; i < 120; ++i)
            SetPoint(i, {static_cast<std::uint8_t>(10 + i), 40, 80, 128}, {static_cast<std::uint8_t>(120 + i % 17), 128, 255, 0});
        world.lightGridData1 = color.data();
        world.lightGridData2 = direction.data();
        // The world state holds a plain pointer to this fixture's member, so TearDown has to clear
        // it before the fixture is destroyed.
        R_WorldState().world = &world;
    }
    void TearDown() override { R_WorldState().world = nullptr; }

    // Overwrites both texels of one grid point in place. The vectors are not resized, so the
    // pointers stored in the world stay valid.
    void SetPoint(int index, std::array<std::uint8_t, 4> rgba, std::array<std::uint8_t, 4> xyz)
    {
        std::copy(rgba.begin(), rgba.end(), color.begin() + 4 * index);
        std::copy(xyz.begin(), xyz.end(), direction.begin() + 4 * index);
    }
    // x runs fastest, then y, then z: the strides are 4 and 4 × 5 = 20. Point (2, 3, 4) is 2 + 12
    // + 80 = 94, and (3, 4, 5) is 119, the last one.
    static int Index(int x, int y, int z) { return x + 4 * y + 20 * z; }

    // The point's light as its texels say: ambient 2a × rgb, directed (2 - 2a) × rgb.
    [[nodiscard]] Light Decoded(int index, float weight = 1) const
    {
        Light light {};
        const float a = color[4 * index + 3] / 255.0f;
        // Holds the sum of squares until the square root below. A direction texel of (128, 128,
        // 128) would leave it at 0, so such a point cannot be decoded here.
        float length = 0;
        for (int c = 0; c < 3; ++c) {
            const float rgb = color[4 * index + c] / 255.0f;
            light.ambient[c] = 2 * a * rgb * weight;
            light.directed[c] = (2 - 2 * a) * rgb * weight;
            // Byte 128 stands for 0 and 255 for 1. The weight is left out, since normalising would
            // cancel it.
            light.direction[c] = (direction[4 * index + c] - 128) / 127.0f;
            length += light.direction[c] * light.direction[c];
        }
        for (float& component : light.direction)
            component /= std::sqrt(length);
        return light;
    }
    // Samples through the real function and also checks that it reports a grid.
    static Light Sample(float x, float y, float z)
    {
        const float point[3] = {x, y, z};
        Light light {};
        EXPECT_EQ(R_LightForPoint(point, light.ambient, light.directed, light.direction), 1);
        return light;
    }
    static void Expect(const Light& actual, const Light& expected)
    {
        ExpectVector(actual.ambient, expected.ambient, 1e-5f);
        ExpectVector(actual.directed, expected.directed, 1e-5f);
        ExpectVector(actual.direction, expected.direction, 1e-5f);
    }

    bspWorld_t world {};
    std::vector<std::uint8_t> color;
    std::vector<std::uint8_t> direction;
};

TEST_F(LightSampling, PointsOnAndOutsideTheGridTakeTheirGridPoints)
{
    struct Case {
        const char* what;
        float point[3];
        int x, y, z;
    };
    // Coordinates divide by the spacing: (128, 192, 512) is grid point (2, 3, 4). Outside the
    // grid, the nearest point on that axis takes the full weight. The last row covers cell ==
    // last, where the upper neighbour has to remain inside the grid.
    const Case cases[] = {
        {"exactly on a grid point", {128, 192, 512}, 2, 3, 4},
        {"below on x", {-1000, 192, 512}, 0, 3, 4},
        {"beyond on x", {1e6f, 192, 512}, 3, 3, 4},
        {"below on every axis", {-1, -1, -1}, 0, 0, 0},
        {"beyond on y and z", {64, 5000, 5000}, 1, 4, 5},
        {"on the last point", {192, 256, 640}, 3, 4, 5},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        Expect(Sample(row.point[0], row.point[1], row.point[2]), Decoded(Index(row.x, row.y, row.z)));
    }
    // Halfway along x: the mean of two points, direction renormalised.
    const Light mixed = Sample(160, 192, 512);
    // 160 / 64 = 2.5, so points 2 and 3 on x weigh one half each, while y and z fall exactly on
    // the grid.
    const Light left = Decoded(Index(2, 3, 4), 0.5f);
    const Light right = Decoded(Index(3, 3, 4), 0.5f);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(mixed.ambient[c], left.ambient[c] + right.ambient[c], 1e-5f);
        EXPECT_NEAR(mixed.directed[c], left.directed[c] + right.directed[c], 1e-5f);
    }
    // For the direction just its length is checked, not where it points.
    EXPECT_NEAR(std::hypot(mixed.direction[0], mixed.direction[1], mixed.direction[2]), 1.0f, 1e-5f);
}

TEST_F(LightSampling, SumsAreRenormalisedOnlyWhenSomeWeightIsMissing)
{
    // The neighbour on x becomes black. The sample at 160 then has a counted weight of 0.5, and
    // dividing by it gives back the full light of point 2.
    SetPoint(Index(3, 3, 4), {0, 0, 0, 0}, {128, 128, 128, 0});
    // Half the weight on a black point: the lit point alone.
    Expect(Sample(160, 192, 512), Decoded(Index(2, 3, 4)));
    // 0.995 of the weight: at or above 0.99 nothing is divided.
    const Light nearlyAll = Sample(128.32f, 192, 512);
    // 128.32 / 64 = 2.005 leaves 0.995 on point 2, so the expected colours stay 0.5 percent darker
    // than the point itself.
    const Light scaled = Decoded(Index(2, 3, 4), 0.995f);
    ExpectVector(nearlyAll.ambient, scaled.ambient, 1e-5f);
    ExpectVector(nearlyAll.directed, scaled.directed, 1e-5f);
}

TEST_F(LightSampling, AnAmbientEntirelyBelowTheForcedOneIsRaised)
{
    struct Case {
        std::array<std::uint8_t, 4> texel;
        float ambient[3];
    };
    // Alpha 255: all of the light is ambient, 2 × rgb / 255.
    const Case cases[] = {
        {{13, 26, 38, 255}, {26.0f / 255, 52.0f / 255, 76.0f / 255}},
        {{6, 13, 15, 255}, {0.125f, 0.125f, 0.125f}},
    };
    for (const Case& row : cases) {
        SetPoint(Index(2, 3, 4), row.texel, {128, 128, 255, 0});
        ExpectVector(Sample(128, 192, 512).ambient, row.ambient, 1e-6f);
    }
    // The rows above hold whether or not the setting exists yet, because the fallback is 0.125
    // too. From here on the sampler follows the registered setting.
    LegacyCvar* forced = Cvar_Get("r_forceAmbient", "0.125", 0);
    ASSERT_NE(forced, nullptr);
    Cvar_Set("r_forceAmbient", "0.3");
    const Light raised = Sample(128, 192, 512);
    // Settings outlive the test, so the default is put back before the result is checked.
    Cvar_Set("r_forceAmbient", "0.125");
    const float expected[3] = {0.3f, 0.3f, 0.3f};
    ExpectVector(raised.ambient, expected, 1e-6f);
}

TEST_F(LightSampling, WithoutAGridNothingIsWritten)
{
    // Two ways to have no grid: no world at all, and a world with the first data pointer set but
    // the second one null.
    for (bspWorld_t* without : {static_cast<bspWorld_t*>(nullptr), &world}) {
        world.lightGridData2 = nullptr;
        R_WorldState().world = without;
        const float point[3] = {128, 192, 512};
        float ambient[3] = {7, 7, 7};
        float directed[3] = {8, 8, 8};
        float lightDirection[3] = {9, 9, 9};
        EXPECT_EQ(R_LightForPoint(point, ambient, directed, lightDirection), 0);
        // The outputs start as 7, 8 and 9; one component of each array is read back, and 7 + 8 + 9
        // = 24 shows them untouched.
        EXPECT_EQ(ambient[0] + directed[1] + lightDirection[2], 24.0f);
    }
}

TEST_F(LightSampling, EntitiesAreLitOncePerFrameFromTheirPoint)
{
    const float fixedAmbient[3] = {64 / 255.0f, 64 / 255.0f, 96 / 255.0f};
    const float fixedDirected[3] = {1.0f, 232 / 255.0f, 224 / 255.0f};
    // The length is sqrt(3.5625), about 1.887, which gives a direction of about (-0.53, 0.53,
    // 0.66).
    const float length = std::sqrt(1 + 1 + 1.25f * 1.25f);
    const float fixedDirection[3] = {-1 / length, 1 / length, 1.25f / length};
    const float origin[3] = {0, 0, 0};
    const float lightingPoint[3] = {128, 192, 512};
    const float given[3] = {192, 256, 640};

    struct Case {
        const char* what;
        int viewFlags;
        int renderFlags;
        const float* point;
        int index; // -1: the fixed light
    };
    // The rows follow the order of precedence. A view without a world model ignores the entity's
    // points, 0x20 selects lightingPoint over the origin, and a point passed by the caller wins
    // over both.
    const Case cases[] = {
        {"no world model", 0x1, 0x20, nullptr, -1},
        {"at the origin", 0, 0, nullptr, Index(0, 0, 0)},
        {"at the lighting point", 0, 0x20, nullptr, Index(2, 3, 4)},
        {"at the given point", 0, 0x20, given, Index(3, 4, 5)},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.what);
        for (int minimumLight : {0, 0x1}) {
            trRefdef_t refdef {};
            refdef.viewFlags = row.viewFlags;
            trRefEntity_t entity {};
            entity.e.renderFlags = row.renderFlags | minimumLight;
            std::copy(origin, origin + 3, entity.e.origin);
            std::copy(lightingPoint, lightingPoint + 3, entity.e.lightingPoint);
            R_ComputeEntityLighting(refdef, entity, row.point);
            EXPECT_TRUE(entity.lightingDone);
            Light expected = row.index < 0 ? Light {} : Decoded(row.index);
            if (row.index < 0) {
                std::copy(fixedAmbient, fixedAmbient + 3, expected.ambient);
                std::copy(fixedDirected, fixedDirected + 3, expected.directed);
                std::copy(fixedDirection, fixedDirection + 3, expected.direction);
            }
            // The minimum light is expected on the fixed light as well as on grid samples.
            for (float& component : expected.ambient)
                component += minimumLight ? 0.125f : 0.0f;
            Expect({{entity.ambientColor[0], entity.ambientColor[1], entity.ambientColor[2]},
                       {entity.directedColor[0], entity.directedColor[1], entity.directedColor[2]},
                       {entity.lightDirection[0], entity.lightDirection[1], entity.lightDirection[2]}},
                expected);

            // Once a frame: a second call changes nothing.
            entity.e.renderFlags = 0;
            // If the light were worked out again, the cleared flags would drop the minimum light
            // and the new origin would move a sample taken at the old one.
            std::copy(given, given + 3, entity.e.origin);
            R_ComputeEntityLighting(refdef, entity, nullptr);
            ExpectVector(entity.ambientColor, expected.ambient, 1e-5f);
        }
    }
    R_WorldState().world = nullptr;
    // A fresh entity is needed, as lightingDone would stop the call. No view flag is set here, so
    // the null world alone selects the fixed light.
    trRefEntity_t entity {};
    R_ComputeEntityLighting(trRefdef_t {}, entity, nullptr);
    ExpectVector(entity.lightDirection, fixedDirection, 1e-6f);
}

using RealMapLightSampling = Renderer::Test::WorldFixture;

TEST_F(RealMapLightSampling, AggressorAgreesWithTheReference)
{
    using namespace Renderer::Test;
    LoadLegacyPak(kPak088);
    ASSERT_EQ(Load("maps/aggressor.bsp").first, "");
    const bspWorld_t& world = *R_WorldState().world;
    // Random points in the world box, points on axial split planes, grid points and points
    // outside the grid.
    std::string points;
    std::istringstream sampled(MapTool({"sample", MapSource(kPak088, "maps/aggressor.bsp"), "40", "7"}));
    for (std::string line; std::getline(sampled, line);) {
        std::istringstream words(line);
        float x, y, z;
        words >> x >> y >> z;
        // The points travel as text, and the same text is later parsed for the call under test, so
        // both sides start from the same rounded numbers.
        points += std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + "\n";
    }
    // Grid indices are turned into world positions with the spacing 64, 64, 128, relative to the
    // map's own grid origin.
    for (const auto& [x, y, z] : {std::array<int, 3> {3, 4, 2}, {0, 0, 0}, {22, 23, 6}, {11, 12, 3}}) {
        points += std::to_string(world.lightGridOrigin[0] + 64.0f * static_cast<float>(x)) + " "
            + std::to_string(world.lightGridOrigin[1] + 64.0f * static_cast<float>(y)) + " "
            + std::to_string(world.lightGridOrigin[2] + 128.0f * static_cast<float>(z)) + "\n";
    }
    points += "-100000 0 0\n0 100000 -100000\n";

    const std::string reference = RunPythonTool(VEXMOR_SOURCE_DIR "/src/engine/renderer/testdata/light_grid_reference.py",
        {MapSource(kPak088, "maps/aggressor.bsp")}, points);
    std::istringstream expectedLines(reference);
    std::istringstream pointLines(points);
    int compared = 0;
    int lit = 0;
    // Walks points and reference lines in step and ends with the shorter list; the count after the
    // loop catches a reference that printed too little.
    for (std::string line, expectedLine; std::getline(pointLines, line) && std::getline(expectedLines, expectedLine);) {
        SCOPED_TRACE(line);
        float point[3];
        std::istringstream(line) >> point[0] >> point[1] >> point[2];
        Light expected {};
        std::istringstream values(expectedLine);
        // The reference gives nine numbers per line: ambient, directed, then direction.
        for (float* field : {expected.ambient, expected.directed, expected.direction})
            values >> field[0] >> field[1] >> field[2];
        Light actual {};
        ASSERT_EQ(R_LightForPoint(point, actual.ambient, actual.directed, actual.direction), 1);
        ExpectVector(actual.ambient, expected.ambient, 2e-3f);
        ExpectVector(actual.directed, expected.directed, 2e-3f);
        ExpectVector(actual.direction, expected.direction, 2e-3f);
        compared++;
        // Counts points with a visible directed light, so that the final check can tell real
        // agreement from darkness compared with darkness.
        lit += expected.directed[0] + expected.directed[1] + expected.directed[2] > 0.05f;
    }
    EXPECT_GE(compared, 40);
    EXPECT_GE(lit, compared / 2);
}

} // namespace
