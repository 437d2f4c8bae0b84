// Every patch of every map of the installed game data, loaded and stitched as a world load does.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/testing/CvarCapture.h"
#include "engine/renderer/testing/PatchTestSupport.h"
#include "engine/renderer/world/PatchGrid.h"
#include "engine/renderer/world/PatchStitch.h"

namespace {

using namespace PatchTest;

// Faults are counted over all maps and checked once at the end, so a broken tessellator gives one
// total instead of a message per vertex.
struct Tally {
    long grids = 0;
    long vertices = 0;
    long badNormals = 0;
    long badFrames = 0;
    long oversized = 0;
};

// Loads and finishes every patch of the map; returns the stitch count from the log.
int LoadMap(const MapPatches& map, std::vector<worldSurface_t>& surfaces)
{
    surfaces = Surfaces(map.patches.size());
    for (size_t i = 0; i < map.patches.size(); ++i)
        R_LoadPatchSurface(map.name.c_str(), map.patches[i], map.vertices, surfaces[i]);
    // The stitch count is logged at debug level only, so the level is raised for this call and
    // then put back.
    const std::string level = Cvar::GetValue("logs.level.default");
    Cvar::SetValue("logs.level.default", "debug");
    CvarCapture capture;
    R_FinishPatchSurfaces(surfaces);
    Cvar::SetValue("logs.level.default", level);
    const std::string log = capture.Text();
    const size_t at = log.find("stitched ");
    EXPECT_NE(at, std::string::npos) << map.name;
    // Skips the nine characters of "stitched "; stoi then stops at the first non-digit, so
    // "stitched 12 LoD cracks" gives 12. A missing line has already failed the expectation above
    // and gives -1.
    return at == std::string::npos ? -1 : std::stoi(log.substr(at + 9));
}

void Check(const std::vector<worldSurface_t>& surfaces, Tally& tally)
{
    for (const worldSurface_t& surface : surfaces) {
        const auto* grid = reinterpret_cast<const gridSurface_t*>(surface.data);
        tally.grids++;
        if (grid->width > kMaxGridSize || grid->height > kMaxGridSize || grid->width < 2 || grid->height < 2)
            tally.oversized++;
        for (int i = 0; i < grid->numVerts; ++i) {
            const worldVertex_t& vertex = grid->verts[i];
            tally.vertices++;
            const float* n = vertex.normal;
            // The negated comparison also counts a NaN normal as bad, which a plain "greater than"
            // test would let through.
            if (!(std::fabs(n[0] * n[0] + n[1] * n[1] + n[2] * n[2] - 1.0f) < 1e-4f))
                tally.badNormals++;
            double length = 0;
            for (std::int16_t component : vertex.qtangent)
                length += static_cast<double>(component) * component;
            // The frame is stored as 16-bit integers with 32767 standing for 1, so a unit frame
            // has a length near 32767; the margin of 2 allows for rounding. A frame left at zero
            // is counted as bad.
            if (!(std::fabs(std::sqrt(length) - 32767.0) <= 2.0))
                tally.badFrames++;
        }
    }
}

class RealMapPatches : public PatchFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first, so that the hunk size chosen here is the one the test runs
        // with.
        PatchFixture::SetUp();
        Hunk_Shutdown();
        Hunk_Init(256);
    }
};

// Loads each map twice in a row and expects the same stitch count and the same vertex count per
// grid, which would catch results that depend on what an earlier load left in the shared work
// arrays. Only the first load's grids go through the vertex checks.
TEST_F(RealMapPatches, EveryPatchTessellatesAndStitchesTheSameTwice)
{
    const std::vector<MapPatches> maps = ReadAllMapPatches();
    ASSERT_GE(maps.size(), 40u);
    std::map<std::string, size_t> patchCounts;
    Tally tally;
    long stitches = 0;
    for (const MapPatches& map : maps) {
        SCOPED_TRACE(map.name);
        patchCounts[map.name] = map.patches.size();
        std::vector<worldSurface_t> first;
        const int firstStitches = LoadMap(map, first);
        Check(first, tally);
        // Plain numbers are kept for comparison with the second load's grids, matched by patch
        // index.
        std::vector<int> sizes;
        for (const worldSurface_t& surface : first)
            sizes.push_back(reinterpret_cast<const gridSurface_t*>(surface.data)->numVerts);

        // The first load's grids are still on the hunk here, so it must have room for both loads
        // of a map.
        std::vector<worldSurface_t> second;
        EXPECT_EQ(LoadMap(map, second), firstStitches);
        for (size_t i = 0; i < second.size(); ++i)
            EXPECT_EQ(reinterpret_cast<const gridSurface_t*>(second[i].data)->numVerts, sizes[i]) << i;
        stitches += firstStitches;
        // Frees the grids of both loads, so it has to follow the last read of them; the surface
        // lists left with stale pointers end with this pass of the loop.
        Hunk_Clear();
    }
    // Looking up a map that was not read yields 0, so a missing map fails here as a wrong count.
    EXPECT_EQ(patchCounts["maps/am_thornish.bsp"], 520u);
    EXPECT_EQ(patchCounts["maps/oa_spirit3.bsp"], 370u);
    EXPECT_EQ(patchCounts["maps/am_spacecont.bsp"], 360u);
    EXPECT_GT(tally.grids, 5000);
    EXPECT_EQ(tally.oversized, 0);
    EXPECT_EQ(tally.badNormals, 0) << "of " << tally.vertices;
    EXPECT_EQ(tally.badFrames, 0) << "of " << tally.vertices;
    EXPECT_GT(stitches, 0);
}

} // namespace
