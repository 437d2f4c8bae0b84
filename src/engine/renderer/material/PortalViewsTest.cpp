/*
 * Runs AddPortalSurfaces over a table of portal distances and compares the portal views it opens
 * with the expected ones. Each row is turned into last frame's view records and one distance
 * record per view and portal, placed straight into the global materialSystem; the results are then
 * read from the next frame's view records and from portalStack. As the rows and tests share that
 * global state, the fixture fills and restores it and the table test clears it before each row. A
 * second test checks that ReadPortalSurfaces leaves this state alone while smpActive is set.
 */
#include "engine/renderer/material/MaterialSystem.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/renderer/material/GLBuffer.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/sys/GLimp.h"

namespace {

// More than the nine views the limit case expects, so that case leaves three portals without a
// view.
constexpr uint32_t kPortals = 12;
// Only the addresses matter: surfaces[i] is the surface of the portal whose drawSurfID is i.
drawSurf_t surfaces[kPortals] {};
std::set<const drawSurf_t*> offScreen;

// The distances the culling pass gave each portal, per view of the current frame.
struct Case {
    const char* name;
    // Views a row leaves out count as seeing no portal.
    std::vector<std::vector<float>> distances;
    // Portal views of last frame: {view, portal seen through it, view it was opened from}.
    std::vector<std::vector<uint32_t>> previousViews;
    std::vector<uint32_t> offScreenPortals;
    bool result;
    // Next frame's portal views: per view index, the views it opens and their portals.
    std::vector<std::vector<uint32_t>> opened;
    // Entry 0 is a placeholder for the main view, which no portal opens, so the size is one more
    // than the number of views expected.
    std::vector<uint32_t> portalOfView;
};

// A distance of -1 marks a portal that AddPortalViews skips.
std::vector<float> Hidden(uint32_t count)
{
    return std::vector<float>(count, -1.0f);
}

// Distances fall as the index rises, so the sort has to reverse the portals: portal 11 at 89
// becomes view 1 and portal 3 at 97 becomes view 9.
std::vector<float> AllAt(uint32_t count)
{
    std::vector<float> distances;
    for (uint32_t i = 0; i < count; ++i)
        distances.push_back(100.0f - static_cast<float>(i));
    return distances;
}

std::vector<float> With(std::vector<float> distances, uint32_t portal, float distance)
{
    distances[portal] = distance;
    return distances;
}

// In the first row portals 0, 2 and 5 lie at 50, 10 and 30, so views 1, 2 and 3 show portals 2, 5
// and 0. In the last row view 1 shows portal 1, which view 4 showed last frame; view 4's distances
// then open views 2 and 3 for portals 7 and 8.
const Case kCases[] = {
    {"nearest first, hidden ones open none", {With(With(With(Hidden(kPortals), 0, 50.0f), 2, 10.0f), 5, 30.0f)},
        {}, {}, true, {{1, 2, 3}}, {0, 2, 5, 0}},
    {"an off-screen portal opens none", {With(With(Hidden(kPortals), 3, 5.0f), 4, 6.0f)}, {}, {3}, true, {{1}},
        {0, 4}},
    {"nine portal views a frame, then false", {AllAt(kPortals)}, {}, {}, false, {{1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {0, 11, 10, 9, 8, 7, 6, 5, 4, 3}},
    // Last frame view 0 opened view 4 through portal 1, which showed portal 7 close by.
    {"a portal view opens what it showed last frame",
        {With(Hidden(kPortals), 1, 20.0f), Hidden(kPortals), Hidden(kPortals), Hidden(kPortals),
            With(With(Hidden(kPortals), 7, 3.0f), 8, 4.0f)},
        {{4, 1, 0}}, {}, true, {{1}, {2, 3}}, {0, 1, 7, 8}},
};

class PortalViews : public testing::Test {
protected:
    PortalViews()
    {
        saved = materialSystem.portalSurfaces;
        materialSystem.portalSurfaces.clear();
        // Pushed in array order, because AddPortalViews looks a surface up by drawSurfID.
        for (drawSurf_t& surface : surfaces)
            materialSystem.portalSurfaces.push_back(&surface);
        materialSystem.totalPortals = kPortals;
        materialSystem.portalOffScreen = [](drawSurf_t* surface) { return offScreen.count(surface) != 0; };
    }
    ~PortalViews() override
    {
        materialSystem.portalSurfaces = saved;
        materialSystem.totalPortals = 0;
        materialSystem.portalOffScreen = nullptr;
        materialSystem.portalViewsThisFrame = 0;
        for (MaterialFrame& frame : materialSystem.frames)
            frame = {};
        for (MaterialSystem::PortalStackEntry& slot : materialSystem.portalStack)
            slot = {};
        offScreen.clear();
    }

    std::vector<drawSurf_t*> saved;
};

TEST_F(PortalViews, Table)
{
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        // What the row before opened would otherwise be taken for this row's result.
        for (MaterialFrame& frame : materialSystem.frames)
            frame = {};
        for (MaterialSystem::PortalStackEntry& slot : materialSystem.portalStack)
            slot = {};
        materialSystem.portalViewsThisFrame = 0;
        offScreen.clear();
        for (uint32_t portal : row.offScreenPortals)
            offScreen.insert(&surfaces[portal]);
        MaterialFrame& current = materialSystem.frames[materialSystem.currentFrame];
        for (const std::vector<uint32_t>& previous : row.previousViews) {
            current.viewFrames[previous[0]].portalSurfaceID = previous[1];
            ViewFrame& from = current.viewFrames[previous[2]];
            from.portalViews[from.portalViewCount++] = previous[0];
        }
        std::vector<PortalSurface> records;
        // AddPortalViews reads the block starting at seenAs * totalPortals, so the records need a
        // full block for each view up to kMaxViews.
        for (uint32_t view = 0; view < kMaxViews; ++view) {
            for (uint32_t portal = 0; portal < kPortals; ++portal) {
                float distance = view < row.distances.size() ? row.distances[view][portal] : -1.0f;
                records.push_back({{{0.0f, 0.0f, 0.0f}, 8.0f}, portal, distance, {0.0f, 0.0f}});
            }
        }

        EXPECT_EQ(materialSystem.AddPortalSurfaces(0, records.data()), row.result);

        const MaterialFrame& next = materialSystem.frames[materialSystem.nextFrame];
        for (uint32_t view = 0; view < row.opened.size(); ++view) {
            SCOPED_TRACE(view);
            const ViewFrame& frame = next.viewFrames[view];
            std::vector<uint32_t> opened(frame.portalViews, frame.portalViews + frame.portalViewCount);
            EXPECT_EQ(opened, row.opened[view]);
            const MaterialSystem::PortalStackEntry& slot = materialSystem.portalStack[view];
            EXPECT_EQ(std::vector<uint32_t>(slot.views, slot.views + slot.count), row.opened[view]);
        }
        for (uint32_t view = 1; view < row.portalOfView.size(); ++view) {
            SCOPED_TRACE(view);
            EXPECT_EQ(next.viewFrames[view].portalSurfaceID, row.portalOfView[view]);
            EXPECT_EQ(materialSystem.portalStack[view - 1].drawSurf, &surfaces[row.portalOfView[view]]);
        }
        // The last row lists {0, 1, 7, 8}, so three views must have been taken.
        EXPECT_EQ(materialSystem.portalViewsThisFrame, row.portalOfView.size() - 1);
    }
}

// With the render thread running, the view rendering is off the thread that holds the GL
// context: the read-back makes no GL call (none is there to take one in this test) and opens
// no portal view.
TEST_F(PortalViews, TheRenderThreadSkipsTheReadBack)
{
    const bool active = GLimp_Config().smpActive;
    GLimp_Config().smpActive = true;
    // Neither 4 nor the count of 2 below would survive a read-back, which starts both again from
    // zero. The fixture has set totalPortals to 12, so an empty portal list is not what ends the
    // call early.
    materialSystem.portalViewsThisFrame = 4;
    ViewFrame& main = materialSystem.frames[materialSystem.nextFrame].viewFrames[0];
    main.portalViewCount = 2;
    materialSystem.ReadPortalSurfaces();
    GLimp_Config().smpActive = active;
    EXPECT_EQ(materialSystem.portalViewsThisFrame, 4u);
    EXPECT_EQ(portalSurfacesSSBO.area, 0u);
    EXPECT_EQ(main.portalViewCount, 2u);
}

} // namespace
