/*
 * Runs single world surfaces through the tessellator for the material system and installs the
 * functions that do so as its hooks. Three of them put Tess_Surface between Tess_Begin and
 * Tess_Reset with an iterator named for drawing nothing, and pick up the result from the global
 * tess and glState before the reset. The fourth reads a sphere straight from the surface's record.
 */
#include "engine/renderer/backend/MaterialWorldHooks.h"

#include <algorithm>

#include "engine/renderer/backend/StageIterators.h"
#include "engine/renderer/backend/SurfaceTessellation.h"
#include "engine/renderer/backend/Tessellator.h"
#include "engine/renderer/gl/GLState.h"
#include "engine/renderer/gl/VBO.h"
#include "engine/renderer/material/MaterialSystem.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/shader/Shader.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/world/GridSurface.h"
#include "engine/renderer/world/WorldPayloads.h"

namespace {

// Each record is reached through its type tag, so the tag can be read before the record's own type
// is known.
SurfaceType* Payload(const drawSurf_t& surface)
{
    return reinterpret_cast<SurfaceType*>(surface.surface);
}

// Tessellating queues ranges of the buffers a surface draws from when they are static (the
// world vertex buffer's); what is written into the tessellator's own arrays has none.
void SurfaceBuffers(const drawSurf_t& surface, VBO_t*& vbo, IBO_t*& ibo)
{
    Tess_Begin(Tess_StageIteratorNoDraw, surface.shader, nullptr, true, -1, 0, surface.bspSurface);
    Tess_Surface(Payload(surface));
    // Has to be read before Tess_Reset. With no ranges queued both results are null, whatever
    // buffers glState still names.
    vbo = tess.multiDrawPrimitives ? glState.currentVBO : nullptr;
    ibo = tess.multiDrawPrimitives ? glState.currentIBO : nullptr;
    Tess_Reset();
}

void RecordStage(const drawSurf_t& surface, shaderStage_t& stage, uint32_t materialID, uint32_t materialPackID,
    uint32_t materialsSSBOOffset)
{
    // The stage's draw function is handed only the stage, so the surface, the IDs and the offset
    // are left in tess for the code beneath it.
    tess.currentDrawSurf = const_cast<drawSurf_t*>(&surface);
    tess.materialID = materialID;
    tess.materialPackID = materialPackID;
    tess.currentSSBOOffset = materialsSSBOOffset;
    Tess_Begin(Tess_StageIteratorNoDraw, nullptr, nullptr, false, -1, 0, surface.bspSurface);
    Tess_Surface(Payload(surface));
    if (stage.drawFunction)
        stage.drawFunction(&stage);
    Tess_Reset();
    // tess must not keep a pointer to the caller's surface; the IDs and the offset stay as set.
    tess.currentDrawSurf = nullptr;
}

void SurfaceVertices(const drawSurf_t& surface, std::vector<std::array<float, 3>>& positions)
{
    Tess_Begin(Tess_StageIteratorNoDraw, nullptr, nullptr, true, -1, 0, surface.bspSurface);
    Tess_Surface(Payload(surface));
    // Appends without clearing, so positions already in the vector stay.
    for (int i = 0; i < tess.numVertexes; ++i)
        positions.push_back({tess.verts[i].xyz[0], tess.verts[i].xyz[1], tess.verts[i].xyz[2]});
    Tess_Reset();
}

// The world loader keeps a sphere with each face, curve, soup and merged run of the world
// vertex buffer; flares keep a point.
void SurfaceSphere(const drawSurf_t& surface, vec3_t origin, float& radius)
{
    const SurfaceType* payload = Payload(surface);
    const auto take = [&](const auto& record) {
        std::copy(record.origin, record.origin + 3, origin);
        radius = record.radius;
    };
    // A flare sets only the origin and an unlisted type sets nothing, so the caller must give both
    // outputs a value first.
    if (*payload == SurfaceType::Face)
        take(*reinterpret_cast<const faceSurface_t*>(payload));
    else if (*payload == SurfaceType::Triangles)
        take(*reinterpret_cast<const triSurface_t*>(payload));
    else if (*payload == SurfaceType::Grid)
        take(*reinterpret_cast<const gridSurface_t*>(payload));
    else if (*payload == SurfaceType::VBOMesh)
        take(*reinterpret_cast<const vboMeshSurface_t*>(payload));
    else if (*payload == SurfaceType::Flare)
        std::copy(reinterpret_cast<const flareSurface_t*>(payload)->origin,
            reinterpret_cast<const flareSurface_t*>(payload)->origin + 3, origin);
}

} // namespace

void R_InstallMaterialWorldHooks()
{
    // Filled by position: the order here must follow the order of the members of worldHooks.
    materialSystem.worldHooks = {&SurfaceBuffers, &RecordStage, &SurfaceVertices, &SurfaceSphere};
}
