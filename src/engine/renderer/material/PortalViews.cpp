#include "engine/renderer/material/MaterialSystem.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include <GL/glew.h>

#include "engine/core/cvar/LegacyCvar.h"
#include "engine/renderer/material/GLBuffer.h"
#include "engine/sys/GLimp.h"

bool MaterialSystem::AddPortalSurfaces(uint32_t viewID, const PortalSurface* portals)
{
    return AddPortalViews(viewID, viewID, portals);
}

// The portals that the culling pass rated for view `seenAs` of the current frame open the
// portal views of view `viewID` of the next. The two differ below the main view, as a portal
// view's index is handed out anew every frame.
bool MaterialSystem::AddPortalViews(uint32_t viewID, uint32_t seenAs, const PortalSurface* portals)
{
    ViewFrame& view = frames[nextFrame].viewFrames[viewID];
    view.portalViewCount = 0;
    std::fill(std::begin(view.portalViews), std::end(view.portalViews), 0u);
    portalStack[viewID].count = 0;

    std::vector<PortalSurface> nearestFirst(portals + seenAs * totalPortals, portals + (seenAs + 1) * totalPortals);
    std::stable_sort(nearestFirst.begin(), nearestFirst.end(),
        [](const PortalSurface& a, const PortalSurface& b) { return a.distance < b.distance; });

    for (const PortalSurface& portal : nearestFirst) {
        if (portal.distance == -1.0f)
            continue;
        drawSurf_t* surface = portalSurfaces[portal.drawSurfID];
        if (portalOffScreen && portalOffScreen(surface))
            continue;
        // The frame's views are all taken: the rest of the portals stay plain surfaces.
        if (portalViewsThisFrame == kMaxPortalViews)
            return false;

        const uint32_t portalView = ++portalViewsThisFrame;
        view.portalViews[view.portalViewCount++] = portalView;
        frames[nextFrame].viewFrames[portalView].portalSurfaceID = portal.drawSurfID;
        // View 0 is seen through no portal, so slot e - 1 holds the portal of view e.
        portalStack[portalView - 1].drawSurf = surface;
        portalStack[viewID].views[portalStack[viewID].count++] = portalView;

        // What this portal showed last frame may hold portals of its own.
        const ViewFrame& previous = frames[currentFrame].viewFrames[seenAs];
        for (uint32_t i = 0; i < previous.portalViewCount; ++i) {
            const uint32_t earlier = previous.portalViews[i];
            if (frames[currentFrame].viewFrames[earlier].portalSurfaceID != portal.drawSurfID)
                continue;
            if (!AddPortalViews(portalView, earlier, portals))
                return false;
            break;
        }
    }
    return true;
}

void MaterialSystem::ReadPortalSurfaces()
{
    // With r_smp the view rendering runs off the thread that holds the GL context, where portal
    // views are refused anyway: nothing is read, so no GL call is made there.
    const LegacyCvar* lockPVS = Cvar_FindVar("r_lockpvs");
    if (!totalPortals || GLimp_Config().smpActive || (lockPVS && lockPVS->intValue))
        return;

    portalSurfacesSSBO.BindBufferBase(GL_SHADER_STORAGE_BUFFER);
    portalSurfacesSSBO.WaitForArea();
    portalViewsThisFrame = 0;
    const auto* records = reinterpret_cast<const PortalSurface*>(
        portalSurfacesSSBO.data + portalSurfacesSSBO.area * portalSurfacesSSBO.areaSize);
    // A frame whose views are all taken leaves the rest of its portals plain surfaces.
    (void)AddPortalSurfaces(0, records);
    portalSurfacesSSBO.FenceAreaAndAdvance();
}
