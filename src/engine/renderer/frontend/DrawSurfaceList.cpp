#include "engine/renderer/frontend/DrawSurfaceList.h"

#include <algorithm>
#include <utility>
#include <cstdint>
#include <vector>

#include "engine/core/errors/Errors.h"
#include "engine/core/log/Log.h"
#include "engine/renderer/frontend/SortKey.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/Interaction.h"
#include "engine/renderer/world/WorldState.h"

namespace {

constexpr int kSortOpaque = 4;

int EntityField()
{
    const trRefEntity_t* entity = tr.currentEntity;
    if (!entity || entity == &R_WorldEntity())
        return 0;
    return static_cast<int>(entity - tr.refdef.entities) + 1;
}

// -1 (none) and the numbers the field holds are kept; any other is stored as none.
int LightmapField(int lightmapNum)
{
    return lightmapNum >= -1 && lightmapNum <= kSortMaxLightmap ? lightmapNum + 1 : 0;
}

// A fog number the field cannot hold would spill into the entity number: it is stored as no
// fog, said once for the map it came from.
int FogField(int fogNum)
{
    if (fogNum >= 0 && fogNum <= kSortMaxFog)
        return fogNum;
    static const bspWorld_t* warnedWorld = nullptr;
    if (warnedWorld != R_WorldState().world) {
        warnedWorld = R_WorldState().world;
        Log::DefaultLogger().Warn("R_AppendDrawSurface: fog number %i out of range, drawn without fog", fogNum);
    }
    return 0;
}

// Writes past the array would wrap onto surfaces an earlier view of the frame still sorts:
// the frame stops growing instead, said once a frame.
bool FrameHasRoom()
{
    if (tr.sceneDrawSurfStart + tr.refdef.numDrawSurfaces < kMaxDrawSurfaces)
        return true;
    static int warnedFrame = -1;
    if (warnedFrame != tr.frameCount) {
        warnedFrame = tr.frameCount;
        Log::DefaultLogger().Warn("R_AppendDrawSurface: more than %i draw surfaces in a frame, the rest are not drawn",
            kMaxDrawSurfaces);
    }
    return false;
}

drawSurf_t* Append(int* surface, shader_t* shader, int lightmapNum, int fogNum, bool bspSurface)
{
    if (!FrameHasRoom())
        return nullptr;
    // The scene's share of the frame's array starts at the scene's first draw surface.
    drawSurf_t& record = tr.refdef.drawSurfaces[tr.refdef.numDrawSurfaces];
    const int position = tr.sceneDrawSurfStart + tr.refdef.numDrawSurfaces;
    record = {};
    record.entity = tr.currentEntity;
    record.surface = surface;
    record.shader = shader;
    record.bspSurface = bspSurface;
    const int order = static_cast<int>(shader->shaderSort) > kSortOpaque ? (kMaxDrawSurfaces - position) % kMaxDrawSurfaces
                                                                       : position % kMaxDrawSurfaces;
    record.sort = R_SortKey(shader->sortPosition, LightmapField(lightmapNum), EntityField(), FogField(fogNum), order);
    ++tr.refdef.numDrawSurfaces;
    return &record;
}

// Entries from `from` up to the first at least `sort`, or to 22, take index; the last set.
int FillSortEntries(int from, int sort, int index)
{
    int entry = from;
    for (; entry <= kShaderSortValues - 2; ++entry) {
        tr.viewParms.firstDrawSurfOfSort[entry] = index;
        if (entry >= sort)
            break;
    }
    return std::min(entry, kShaderSortValues - 2);
}

} // namespace

void R_AppendDrawSurface(int* surface, shader_t* shader, int lightmapNum, int fogNum, bool bspSurface)
{
    drawSurf_t* record = Append(surface, shader, lightmapNum, fogNum, bspSurface);
    if (!record || !shader->depthPrepassShader)
        return;
    drawSurf_t* companion = Append(surface, shader->depthPrepassShader, 0, 0, bspSurface);
    if (!companion)
        return;
    companion->materialSystemSkip = true;
    record->depthSurface = companion;
}

void R_SortDrawSurfaces()
{
    viewParms_t& view = tr.viewParms;
    view.drawSurfaceCount = std::min(view.drawSurfaceCount, kMaxDrawSurfaces);
    if (view.interactionCount > kMaxInteractions) {
        view.interactionCount = kMaxInteractions;
        view.interactions[kMaxInteractions - 1].next = nullptr;
    }

    // Keys are unique within a view, so sorting them with their positions orders the records
    // totally; the records then move once, and the depth companions' links follow them.
    const int count = view.drawSurfaceCount;
    static std::vector<std::pair<uint64_t, int>> keys;
    static std::vector<drawSurf_t> sorted;
    static std::vector<int> newIndex;
    keys.resize(static_cast<size_t>(count));
    sorted.resize(static_cast<size_t>(count));
    newIndex.resize(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        keys[i] = {view.drawSurfaces[i].sort, i};
    std::sort(keys.begin(), keys.end());
    for (int i = 0; i < count; ++i) {
        sorted[i] = view.drawSurfaces[keys[i].second];
        newIndex[keys[i].second] = i;
    }
    for (int i = 0; i < count; ++i) {
        drawSurf_t& record = sorted[i];
        if (record.depthSurface)
            record.depthSurface = view.drawSurfaces + newIndex[record.depthSurface - view.drawSurfaces];
        view.drawSurfaces[i] = record;
    }

    int last = -1;
    for (int i = 0; i < count; ++i) {
        const shader_t& shader = *view.drawSurfaces[i].shader;
        const int sort = static_cast<int>(shader.shaderSort);
        if (sort == 0)
            Sys::Drop("Shader '%s'with sort == SS_BAD", shader.name);
        if (last <= kShaderSortValues - 3 && last < sort)
            last = FillSortEntries(last + 1, sort, i);
    }
    for (int entry = last + 1; entry < kShaderSortValues; ++entry)
        view.firstDrawSurfOfSort[entry] = count;
}
