// A view whose world the material system draws, on the CPU records alone: what it adds to the
// frame's list and what it leaves for the next culling pass.
#include "engine/renderer/frontend/MaterialViews.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/SurfaceType.h"
#include "engine/sys/GLimp.h"

namespace {

// Sets up the global renderer and material records by hand, runs R_AddMaterialWorldSurfaces on one
// view, and checks the draw list and the view records it leaves behind. The state is shared
// through tr, materialSystem and GLimp_Config2(), so the constructor fills these globals and the
// destructor clears them for the next test. Three surface records exist, but just two are listed
// as kept aside, which lets a test tell the kept ones from the rest. Views are recorded in frame
// 1, the next frame, while frame 0 stands for the one being drawn.
class MaterialViews : public testing::Test {
protected:
    MaterialViews()
        : frame(kMaxDrawSurfaces)
    {
        tr.refdef = {};
        tr.refdef.drawSurfaces = frame.data();
        tr.sceneDrawSurfStart = 0;
        for (int i = 0; i < 3; ++i) {
            std::snprintf(shaders[i].name, sizeof(shaders[i].name), "kept%d", i);
            shaders[i].shaderSort = 3;
            shaders[i].sortPosition = i + 1;
            MaterialSurface record {};
            record.drawSurf.surface = &payload;
            record.drawSurf.shader = &shaders[i];
            record.drawSurf.bspSurface = true;
            materialSystem.materialSurfaces.push_back(record);
        }
        // Record 1 is in neither list, so its shader must not turn up in the draw list.
        materialSystem.autospriteSurfaces = {2};
        materialSystem.tessellatedSurfaces = {0};
        materialSystem.generatedWorldCommandBuffer = true;
        materialSystem.nextFrame = 1;
        materialSystem.currentFrame = 0;
        // Each axis gets its own bounds, -100, -101, -102 and 200, 201, 202, so a copy that mixed
        // up axes or corners would show.
        for (int axis = 0; axis < 3; ++axis) {
            materialSystem.worldViewBounds[0][axis] = -100.0f - axis;
            materialSystem.worldViewBounds[1][axis] = 200.0f + axis;
        }
        GLimp_Config2().hasMaterialSystem = true;

        view.orientation.origin[0] = 1.0f;
        view.orientation.origin[1] = 2.0f;
        view.orientation.origin[2] = 3.0f;
        // The distances run 10, 20, 30 and so on, so planes copied in the wrong order fail the
        // comparison.
        for (int plane = 0; plane < kFrustumPlanes; ++plane) {
            view.frustums[0][plane].normal[plane % 3] = 1.0f;
            view.frustums[0][plane].dist = 10.0f * static_cast<float>(plane + 1);
        }
    }
    // The globals hold pointers to this fixture's frame, shaders and payload, which die with it.
    ~MaterialViews() override
    {
        GLimp_Config2().hasMaterialSystem = false;
        materialSystem.Reset();
        tr.refdef = {};
        tr.currentEntity = nullptr;
    }

    std::vector<const shader_t*> Added() const
    {
        std::vector<const shader_t*> added;
        for (int i = 0; i < tr.refdef.numDrawSurfaces; ++i)
            added.push_back(tr.refdef.drawSurfaces[i].shader);
        return added;
    }

    // Compares with the view as it stands now, so call it before changing the view again.
    void ExpectRecorded(uint32_t id) const
    {
        const ViewFrame& record = materialSystem.frames[1].viewFrames[id];
        EXPECT_EQ(record.origin[0], view.orientation.origin[0]);
        EXPECT_EQ(record.origin[2], view.orientation.origin[2]);
        // The far plane too, though culling never tests it.
        for (int plane = 0; plane < kFrustumPlanes; ++plane) {
            EXPECT_EQ(record.frustum[plane].dist, view.frustums[0][plane].dist) << plane;
            EXPECT_EQ(record.frustum[plane].normal[plane % 3], 1.0f) << plane;
        }
    }

    std::vector<drawSurf_t> frame;
    shader_t shaders[3] {};
    // A draw surface points at its type tag, so a lone int is enough of a surface here.
    int payload = static_cast<int>(SurfaceType::Face);
    viewParms_t view {};
};

TEST_F(MaterialViews, TheMainViewAddsOnlyKeptAsideSurfacesAndStartsTheNextFramesViews)
{
    // Stale values that a main view must overwrite: the count drops to 0, then recording index 0
    // raises it to max(0, 0 + 1) = 1.
    materialSystem.frames[1].viewCount = 5;
    view.materialViewIndex = 7;
    ASSERT_TRUE(R_AddMaterialWorldSurfaces(view));
    EXPECT_EQ(Added(), (std::vector<const shader_t*> {&shaders[2], &shaders[0]})) << "autosprites, then flares";
    EXPECT_EQ(view.materialViewIndex, 0);
    EXPECT_EQ(materialSystem.frames[1].viewCount, 1u);
    ExpectRecorded(0);
    EXPECT_EQ(materialSystem.frames[0].viewFrames[0].origin[0], 0.0f) << "the frame drawn stays";
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_EQ(view.visBounds[0][axis], materialSystem.worldViewBounds[0][axis]);
        EXPECT_EQ(view.visBounds[1][axis], materialSystem.worldViewBounds[1][axis]);
    }

    // A portal view keeps the index the portal walk gave it and widens the frame's views.
    view.portalLevel = 1;
    view.materialViewIndex = 3;
    view.orientation.origin[0] = 9.0f;
    ASSERT_TRUE(R_AddMaterialWorldSurfaces(view));
    // Index 3 gives max(1, 3 + 1) = 4: the count spans up to the highest index, even though views
    // 1 and 2 were not recorded.
    EXPECT_EQ(materialSystem.frames[1].viewCount, 4u);
    ExpectRecorded(3);
    EXPECT_EQ(materialSystem.frames[1].viewFrames[0].origin[0], 1.0f);
}

TEST_F(MaterialViews, AWorldWithoutMaterialsInUseIsWalkedTheOrdinaryWay)
{
    // Each pass fails just one condition: first no generated commands, then no material system.
    // The refusal comes before anything is recorded or added.
    for (bool generated : {false, true}) {
        SCOPED_TRACE(generated);
        materialSystem.generatedWorldCommandBuffer = generated;
        GLimp_Config2().hasMaterialSystem = !generated;
        EXPECT_FALSE(R_AddMaterialWorldSurfaces(view));
        EXPECT_EQ(tr.refdef.numDrawSurfaces, 0);
        EXPECT_EQ(materialSystem.frames[1].viewCount, 0u);
    }
}

} // namespace
