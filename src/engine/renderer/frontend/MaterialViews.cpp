#include "engine/renderer/frontend/MaterialViews.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/renderer/frontend/DrawSurfaceList.h"
#include "engine/renderer/frontend/PortalViews.h"
#include "engine/renderer/frontend/SortKey.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/sys/GLimp.h"

namespace {

constexpr int kNoWorldModel = 0x1;

// What the culling pass of the next frame tests this view's surfaces against.
void RecordViewFrame(const viewParms_t& view)
{
    MaterialFrame& frame = materialSystem.frames[materialSystem.nextFrame];
    const auto id = static_cast<uint32_t>(view.materialViewIndex);
    ViewFrame& record = frame.viewFrames[id];
    std::memcpy(record.origin, view.orientation.origin, sizeof(vec3_t));
    std::copy(std::begin(view.frustums[0]), std::end(view.frustums[0]), std::begin(record.frustum));
    frame.viewCount = std::max(frame.viewCount, id + 1);
}

} // namespace

bool R_AddMaterialWorldSurfaces(viewParms_t& view)
{
    // A scene without the world (a model shown by the interface) has nothing of it to draw.
    if (!GLimp_Config2().hasMaterialSystem || !materialSystem.generatedWorldCommandBuffer
        || (tr.refdef.viewFlags & kNoWorldModel))
        return false;
    if (view.portalLevel == 0) {
        // A new frame's views: the main view first, then the portal views the last finished
        // culling pass rated open.
        materialSystem.frames[materialSystem.nextFrame].viewCount = 0;
        view.materialViewIndex = 0;
        materialSystem.ReadPortalSurfaces();
    }
    RecordViewFrame(view);

    // The far plane must reach any world surface the pass keeps.
    std::memcpy(view.visBounds, materialSystem.worldViewBounds, sizeof(view.visBounds));
    tr.currentEntity = &R_WorldEntity();
    for (const std::vector<uint32_t>* kept : {&materialSystem.autospriteSurfaces, &materialSystem.tessellatedSurfaces}) {
        for (uint32_t index : *kept) {
            const drawSurf_t& surface = materialSystem.materialSurfaces[index].drawSurf;
            R_AppendDrawSurface(surface.surface, surface.shader, R_SortKeyLightmap(surface.sort),
                R_SortKeyFog(surface.sort), surface.bspSurface);
        }
    }
    return true;
}

void R_RenderMaterialPortalViews()
{
    const int parent = tr.viewParms.materialViewIndex;
    const MaterialSystem::PortalStackEntry& opened = materialSystem.portalStack[parent];
    for (uint32_t i = 0; i < opened.count; ++i) {
        const uint32_t portalView = opened.views[i];
        drawSurf_t* surface = materialSystem.portalStack[portalView - 1].drawSurf;
        if (!surface)
            continue;
        // The portal view starts as a copy of this one.
        tr.viewParms.materialViewIndex = static_cast<int>(portalView);
        (void)R_MirrorViewBySurface(*surface);
        tr.viewParms.materialViewIndex = parent;
    }
}
