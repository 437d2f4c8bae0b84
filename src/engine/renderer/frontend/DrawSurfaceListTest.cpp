/*
 * Checks the draw-surface list through its two entry points: what an append stores in a record and
 * its key, and how the sort orders the records, relinks depth companions and fills
 * firstDrawSurfOfSort. The fixture points the global renderer state at its own array and entities;
 * a test appends, then SortedView hands a slice of that array to the view and returns a sorted
 * copy. The limits are covered too: fog and lightmap numbers outside their fields, a shader of
 * sort 0, and a frame whose array is full.
 */
#include "engine/renderer/frontend/DrawSurfaceList.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/testing/CaptureTarget.h"
#include "engine/core/testing/DropMessage.h"
#include "engine/renderer/frontend/SortKey.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/testing/LogLines.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldState.h"

namespace {

using Renderer::Test::Occurrences;
using Sys::detail::DropMessage;

// The name is cut to fit shader.name and is always terminated; members not set here keep whatever
// shader_t's own defaults give.
shader_t MakeShader(const char* name, float sort, int sortPosition)
{
    shader_t shader;
    std::snprintf(shader.name, sizeof(shader.name), "%s", name);
    shader.shaderSort = sort;
    shader.sortPosition = sortPosition;
    return shader;
}

// A frame's draw-surface array and a scene of two entities, without a started renderer.
class DrawSurfaceList : public testing::Test {
protected:
    // Puts the globals into a known state before each test: an empty scene that starts at the
    // array's first record, with the world as current entity.
    DrawSurfaceList()
        : frame(kMaxDrawSurfaces)
    {
        tr.refdef = {};
        tr.viewParms = {};
        tr.refdef.drawSurfaces = frame.data();
        tr.sceneDrawSurfStart = 0;
        tr.refdef.entities = entities;
        tr.refdef.numEntities = 2;
        tr.currentEntity = &R_WorldEntity();
        // The append code remembers the last frame it warned about in a static that outlives the
        // fixture. A new frame number lets each test see its own warning.
        ++tr.frameCount;
    }
    // The globals point at members of this fixture, so they are cleared before those members go
    // away.
    ~DrawSurfaceList() override
    {
        tr.refdef = {};
        tr.viewParms = {};
        tr.currentEntity = nullptr;
        tr.sceneDrawSurfStart = 0;
    }

    // The view's slice from start to the frame's total, sorted.
    std::vector<drawSurf_t> SortedView(int start = 0)
    {
        // The slice has to be set before the sort, which reads only viewParms. The sort reorders
        // the records in place, so the returned copy matches what the fixture's array now holds.
        tr.viewParms.drawSurfaces = tr.refdef.drawSurfaces + start;
        tr.viewParms.drawSurfaceCount = tr.refdef.numDrawSurfaces - start;
        R_SortDrawSurfaces();
        return {tr.viewParms.drawSurfaces, tr.viewParms.drawSurfaces + tr.viewParms.drawSurfaceCount};
    }

    std::vector<drawSurf_t> frame;
    trRefEntity_t entities[2] {};
    int surfaces[4] {};
    // Sort 3 is not above 4, so the order bits count up with the position. The lower sortPosition
    // puts these surfaces ahead of the blended ones.
    shader_t opaque = MakeShader("opaque", 3, 10);
    // Sort 9 is above 4, so the order bits count down: position 1 gives 65535 and position 2 gives
    // 65534.
    shader_t blended = MakeShader("blended", 9, 20);
};

TEST_F(DrawSurfaceList, OrdersByShaderAndKeepsOrderOfAdditionOnlyForOpaqueShaders)
{
    struct Row {
        const char* name;
        std::vector<shader_t*> added; // all world surfaces, lightmap and fog 0
        std::vector<int> sortedSurfaces; // which of surfaces[] in sorted order
    };
    // In the last row the opaque surfaces at positions 1 and 3 come first, because sortPosition 10
    // precedes 20. The blended ones follow with order 0 for position 0 and 65534 for position 2,
    // hence 1, 3, 0, 2.
    const Row rows[] = {
        {"opaque ones keep their order", {&opaque, &opaque, &opaque}, {0, 1, 2}},
        // Position 0 keeps 0 in the order bits, so it stays first; 1 and 2 swap.
        {"blended ones come latest first after the first", {&blended, &blended, &blended}, {0, 2, 1}},
        {"opaque before blended", {&blended, &opaque, &blended, &opaque}, {1, 3, 0, 2}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Order bits come from the position in the array, so each row must start again at 0 for
        // its expected order to hold.
        tr.refdef.numDrawSurfaces = 0;
        for (size_t i = 0; i < row.added.size(); ++i)
            R_AppendDrawSurface(&surfaces[i], row.added[i], 0, 0, true);
        std::vector<int> order;
        // A record keeps the address it was given; its distance from surfaces[] tells which append
        // it came from.
        for (const drawSurf_t& surface : SortedView())
            order.push_back(static_cast<int>(surface.surface - surfaces));
        EXPECT_EQ(order, row.sortedSurfaces);
    }
}

TEST_F(DrawSurfaceList, KeysHoldEntityLightmapAndFogWithoutSpilling)
{
    struct Row {
        const char* name;
        trRefEntity_t* entity;
        int lightmap, fog;
        int entityField, lightmapField, fogField;
    };
    // The last three numbers of a row are the fields expected in the key. Lightmaps are stored
    // plus one, so 510 becomes 511, the largest value kept, and 0 means none; scene entities are
    // stored as index plus one, with 0 for the world.
    const Row rows[] = {
        {"world, no lightmap", &R_WorldEntity(), -1, 0, 0, 0, 0},
        {"lightmap 0 is stored as 1", &R_WorldEntity(), 0, 3, 0, 1, 3},
        {"first scene entity", &entities[0], 510, kSortMaxFog, 1, 511, kSortMaxFog},
        {"second scene entity", &entities[1], 7, 1, 2, 8, 1},
        {"lightmap above 510 is none", &R_WorldEntity(), 511, 0, 0, 0, 0},
        {"lightmap below -1 is none", &R_WorldEntity(), -5, 0, 0, 0, 0},
        {"fog above 8191 is none", &entities[0], 2, kSortMaxFog + 1, 1, 3, 0},
        {"negative fog is none", &entities[1], 2, -1, 2, 3, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tr.refdef.numDrawSurfaces = 0;
        tr.currentEntity = row.entity;
        R_AppendDrawSurface(&surfaces[0], &opaque, row.lightmap, row.fog, false);
        // The record below is read only if the append really took place.
        ASSERT_EQ(tr.refdef.numDrawSurfaces, 1);
        const drawSurf_t& added = frame[0];
        EXPECT_EQ(added.entity, row.entity);
        // The key is rebuilt from the opaque shader's position 10 and the row's fields. Order is 0
        // because the record is the first in the array.
        EXPECT_EQ(added.sort, R_SortKey(10, row.lightmapField, row.entityField, row.fogField, 0));
    }
}

TEST_F(DrawSurfaceList, AFogNumberOutOfRangeWarnsOnceAMap)
{
    // Both maps live side by side and so have different addresses, which is what the warning
    // compares to tell one map from another.
    bspWorld_t first {};
    bspWorld_t second {};
    bspWorld_t* loaded = R_WorldState().world;
    std::string log;
    {
        CaptureTarget capture;
        for (bspWorld_t* world : {&first, &second}) {
            R_WorldState().world = world;
            // All three numbers are above 8191, yet only the first for each map is reported: six
            // appends, two warnings.
            for (int i = 0; i < 3; ++i)
                R_AppendDrawSurface(&surfaces[0], &opaque, -1, 9000 + i, false);
        }
        log = capture.Text();
    }
    // The earlier world goes back in place, since the two used here end with the test.
    R_WorldState().world = loaded;
    EXPECT_EQ(Occurrences(log, "fog number"), 2) << log;
}

// The append order is opaque at 0, the main surface at 1 and its companion at 2. Sorting by
// positions 5, 10 and 11 turns this into companion, opaque, main, so the link has to change from
// record 2 to record 0.
TEST_F(DrawSurfaceList, ADepthPrepassShaderAddsItsCompanionWhichTheSortKeepsLinked)
{
    shader_t depth = MakeShader("depth", 2, 5);
    shader_t withDepth = MakeShader("withDepth", 3, 11);
    withDepth.depthPrepassShader = &depth;
    R_AppendDrawSurface(&surfaces[0], &opaque, 4, 2, true);
    R_AppendDrawSurface(&surfaces[1], &withDepth, 4, 2, true);
    ASSERT_EQ(tr.refdef.numDrawSurfaces, 3);
    // These refer to the array itself and are checked before the sort, which moves other records
    // into these places.
    const drawSurf_t& main = frame[1];
    const drawSurf_t& companion = frame[2];
    EXPECT_EQ(main.depthSurface, &companion);
    EXPECT_EQ(companion.surface, &surfaces[1]);
    EXPECT_EQ(companion.shader, &depth);
    EXPECT_TRUE(companion.materialSystemSkip);
    EXPECT_TRUE(companion.bspSurface);
    // A companion is appended with lightmap 0 and fog 0, not the main surface's 4 and 2. Lightmap
    // 0 should read back as 0, so the field's plus one is undone by the accessor.
    EXPECT_EQ(R_SortKeyLightmap(companion.sort), 0);
    EXPECT_EQ(R_SortKeyFog(companion.sort), 0);
    EXPECT_FALSE(main.materialSystemSkip);

    // The companion sorts first (depth pre-pass), ahead of the surface that points to it.
    const std::vector<drawSurf_t> sorted = SortedView();
    EXPECT_EQ(sorted[0].shader, &depth);
    EXPECT_EQ(sorted[2].shader, &withDepth);
    // The link points into the view's array, not into the returned copy, so it is compared with
    // the array's address.
    EXPECT_EQ(sorted[2].depthSurface, &tr.viewParms.drawSurfaces[0]);
    EXPECT_EQ(sorted[1].depthSurface, nullptr);
}

// Each entry gives the first surface whose sort is at least the entry's number, or the count if
// there is none. With sorts 2, 3 and 9, entries 0 to 2 hold 0, entry 3 holds 1, entries 4 to 9
// hold 2 and the rest hold the count, 3. Entry 23 holds the count even when a surface of sort 23
// exists.
TEST_F(DrawSurfaceList, FirstDrawSurfOfSortIndexesEachSortValue)
{
    std::vector<shader_t> shaders;
    struct Row {
        const char* name;
        std::vector<float> sorts; // one surface each, added in this order
        std::vector<int> entries; // firstDrawSurfOfSort 0 to 23
    };
    const int n = -1; // stands for the count
    const Row rows[] = {
        {"all of sort 4", {4, 4, 4}, {0, 0, 0, 0, 0, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n}},
        {"2, 3 and 9", {9, 3, 2}, {0, 0, 0, 1, 2, 2, 2, 2, 2, 2, n, n, n, n, n, n, n, n, n, n, n, n, n, n}},
        {"past 22", {1, 23}, {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, n}},
        {"none", {}, {n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n, n}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tr.refdef.numDrawSurfaces = 0;
        shaders.clear();
        // The sort value doubles as the sortPosition, so the surfaces come out in rising sort
        // whatever order they were added in.
        for (float sort : row.sorts)
            shaders.push_back(MakeShader("s", sort, static_cast<int>(sort)));
        // Records keep shader addresses, so appending waits until the vector has stopped growing;
        // a later push_back could move the shaders.
        for (shader_t& shader : shaders)
            R_AppendDrawSurface(&surfaces[0], &shader, -1, 0, false);
        (void)SortedView();
        std::vector<int> expected = row.entries;
        for (int& entry : expected)
            entry = entry == n ? static_cast<int>(row.sorts.size()) : entry;
        EXPECT_EQ(std::vector<int>(tr.viewParms.firstDrawSurfOfSort, tr.viewParms.firstDrawSurfOfSort + 24), expected);
    }
}

// The bad shader's sortPosition 0 brings it ahead of the opaque one, so the drop comes at the
// first record. It is the sort that drops; appending such a shader goes through.
TEST_F(DrawSurfaceList, AShaderOfSortZeroDrops)
{
    shader_t bad = MakeShader("textures/bad", 0, 0);
    R_AppendDrawSurface(&surfaces[0], &opaque, -1, 0, false);
    R_AppendDrawSurface(&surfaces[0], &bad, -1, 0, false);
    EXPECT_EQ(DropMessage([&] { (void)SortedView(); }), "Shader 'textures/bad'with sort == SS_BAD");
}

// Appends past the array would wrap onto what an earlier view of the frame still sorts: the
// frame stops at the array's size, says so once, and the next view's slice is empty.
TEST_F(DrawSurfaceList, AFrameStopsAppendingAtTheArraysSizeWithOneWarning)
{
    std::string log;
    {
        CaptureTarget capture;
        // Five appends too many are refused, and i & 3 cycles through the four test surfaces.
        for (int i = 0; i < kMaxDrawSurfaces + 5; ++i)
            R_AppendDrawSurface(&surfaces[i & 3], &opaque, -1, 0, false);
        EXPECT_EQ(tr.refdef.numDrawSurfaces, kMaxDrawSurfaces);
        EXPECT_EQ(SortedView().size(), size_t(kMaxDrawSurfaces));
        // The next view would start at 65536, one past the last record. Its append is refused, so
        // its count is 0 and the sort reads no record.
        const int nextView = tr.refdef.numDrawSurfaces;
        R_AppendDrawSurface(&surfaces[0], &blended, -1, 0, false);
        EXPECT_TRUE(SortedView(nextView).empty());
        log = capture.Text();
    }
    EXPECT_EQ(Occurrences(log, "draw surfaces in a frame"), 1) << log;

    // The array is still full, but a new frame number allows the warning once more.
    ++tr.frameCount;
    tr.refdef.numDrawSurfaces = kMaxDrawSurfaces;
    log = CapturedLog([&] { R_AppendDrawSurface(&surfaces[0], &opaque, -1, 0, false); });
    EXPECT_EQ(Occurrences(log, "draw surfaces in a frame"), 1) << "once each frame";
}

// A later scene of the frame appends after the earlier ones: its keys carry the records'
// places in the frame's array, and it stops where the array ends.
TEST_F(DrawSurfaceList, ALaterSceneContinuesTheFramesArray)
{
    // Two places remain, so of five appends the first two are stored and the other three share one
    // warning.
    const int start = kMaxDrawSurfaces - 2;
    tr.sceneDrawSurfStart = start;
    tr.refdef.drawSurfaces = frame.data() + start;
    std::string log = CapturedLog([&] {
        for (int i = 0; i < 5; ++i)
            R_AppendDrawSurface(&surfaces[0], &opaque, -1, 0, false);
    });
    EXPECT_EQ(tr.refdef.numDrawSurfaces, 2);
    // The order holds the place in the whole frame, 65534 + 1 = 65535, and not the scene's own
    // index of 1.
    EXPECT_EQ(frame[start + 1].sort & kSortOrderMask, uint64_t(kMaxDrawSurfaces - 1));
    EXPECT_EQ(Occurrences(log, "draw surfaces in a frame"), 1) << log;
}

} // namespace
