// Lights as the cgame submits them, on a real map: origins, radii, intensities, colours and
// flags from the input (infinities and NaNs among them), with entities of the map's doors
// and views from anywhere, through the scene entry points to the light interactions. The
// interaction ring is exactly as long as the frame record's, so the sanitizer sees any write
// past it.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/core/errors/Errors.h"
#include "engine/core/memory/Hunk.h"
#include "engine/filesystem/LoadedPaks.h"
#include "engine/filesystem/PakPath.h"
#include "engine/renderer/frontend/SceneFrontEnd.h"
#include "engine/renderer/image/ImageTable.h"
#include "engine/renderer/image/TextureNames.h"
#include "engine/renderer/records/RefDef.h"
#include "engine/renderer/records/RefEntity.h"
#include "engine/renderer/records/RendererGlobals.h"
#include "engine/renderer/records/RendererImports.h"
#include "engine/renderer/records/RendererSettings.h"
#include "engine/renderer/shader/ShaderTable.h"
#include "engine/renderer/testing/NullBackEnd.h"
#include "engine/renderer/testing/WorldRestart.h"
#include "engine/renderer/view/DrawSurface.h"
#include "engine/renderer/view/Interaction.h"
#include "engine/renderer/view/SceneLight.h"
#include "engine/renderer/world/BspWorld.h"
#include "engine/renderer/world/WorldLoad.h"
#include "engine/renderer/world/WorldState.h"
#include "engine/sys/GLimp.h"

namespace {

// The renderer reads the setting once latched, as at its start.
void SetTiled(int tiled)
{
    Cvar_Set("r_realtimeLightingRenderer", std::to_string(tiled).c_str());
    Cvar::Latch(r_realtimeLightingRenderer);
}

struct Setup {
    Setup()
    {
        FS::PakPath::LoadPak({"fuzz", "", std::nullopt, FS::PAK_ZIP, "/usr/share/games/openarena/baseoa/pak6-patch088.pk3"},
            std::nullopt, "", FS::PakPath::Dependencies::Skip);
        Hunk_Init(256);
        Renderer::Test::NullBackEnd::InstallForTheRun();
        R_SetTextureNameSource(TextureNameSource::Counter);
        R_RegisterSettings();
        R_InitImages();
        Renderer::Test::RestartWorldTables();
        RE_LoadWorldMap("maps/oa_shouse.bsp");
        // As the renderer's start takes it, for entities without a usable model.
        tr.defaultShader = R_ShaderTable().defaultShader;
        ri.Milliseconds = [] { return 0; };
        GLimp_Config().vidWidth = 640;
        GLimp_Config().vidHeight = 480;
        GLimp_Config2().realtimeLighting = true;
        record->entities = entities.data();
        record->lights = lights.data();
        record->drawSurfaces = drawSurfaces.data();
        record->interactions = interactions.data();
        record->polys = polys.data();
        record->polyVerts = polyVerts.data();
        record->polyIndexes = polyIndexes.data();
        backEndData.frame[0] = record.get();
        tr.registered = true;
    }
    std::unique_ptr<renderFrameData_t> record = std::make_unique<renderFrameData_t>();
    std::vector<trRefEntity_t> entities = std::vector<trRefEntity_t>(kMaxRefEntities);
    std::vector<sceneLight_t> lights = std::vector<sceneLight_t>(kMaxRefLights);
    std::vector<drawSurf_t> drawSurfaces = std::vector<drawSurf_t>(kMaxDrawSurfaces);
    std::vector<interaction_t> interactions = std::vector<interaction_t>(kMaxInteractions);
    std::vector<srfPoly_t> polys = std::vector<srfPoly_t>(16);
    std::vector<polyVert_t> polyVerts = std::vector<polyVert_t>(16);
    std::vector<int> polyIndexes = std::vector<int>(16);
};

// Made on the first input, once the engine's static objects exist.
Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

// Reads the next value of the input, zero once it runs out.
template <typename T>
T Next(const uint8_t*& data, size_t& size)
{
    T value {};
    const size_t count = std::min(size, sizeof value);
    std::memcpy(&value, data, count);
    data += count;
    size -= count;
    return value;
}

// The middle of the map, where views and lights meet its surfaces.
const float* MapCentre()
{
    static vec3_t centre;
    const bspWorld_t* world = R_WorldState().world;
    for (int i = 0; i < 3; ++i)
        centre[i] = 0.5f * (world->models[0].bounds[0][i] + world->models[0].bounds[1][i]);
    return centre;
}

// Every interaction of the last view names one of the frame's lights, and its link stays in
// the view's slice: none points at a record that a later light took over.
void CheckViewInteractions()
{
    const viewParms_t& view = tr.viewParms;
    const std::vector<sceneLight_t>& lights = TheSetup().lights;
    for (int i = 0; i < view.interactionCount; ++i) {
        const interaction_t& ia = view.interactions[i];
        if (ia.light < lights.data() || ia.light >= lights.data() + lights.size())
            __builtin_trap();
        if (ia.next && (ia.next < view.interactions || ia.next >= view.interactions + view.interactionCount || ia.next->light != ia.light))
            __builtin_trap();
    }
}

void Step(const uint8_t*& data, size_t& size)
{
    // Most values lie within 1024 units of the map's middle; the others are raw floats.
    const bool rawFloats = (Next<uint8_t>(data, size) & 7) == 0;
    const auto value = [&] { return rawFloats ? Next<float>(data, size) : Next<int8_t>(data, size) * 8.0f; };
    const auto coordinate = [&](int axis) { return rawFloats ? value() : MapCentre()[axis] + value(); };
    switch (Next<uint8_t>(data, size) % 5) {
    case 0: {
        const float origin[3] = {coordinate(0), coordinate(1), coordinate(2)};
        const float radius = value();
        const float intensity = rawFloats ? value() : 1.0f;
        const float colour[3] = {value(), value(), value()};
        RE_AddDynamicLightToScene(origin, radius, intensity, colour[0], colour[1], colour[2], 0, Next<uint8_t>(data, size));
        break;
    }
    case 1: {
        refEntity_t entity {};
        entity.reType = Next<uint8_t>(data, size) % 5 - 1;
        // Handles past the map's submodels name the default model.
        entity.modelHandle = Next<uint8_t>(data, size) % 48;
        entity.renderFlags = Next<uint8_t>(data, size);
        for (int i = 0; i < 3; ++i)
            entity.origin[i] = coordinate(i);
        for (int i = 0; i < 3; ++i)
            entity.axis[i][i] = 1.0f;
        RE_AddRefEntityToScene(&entity);
        break;
    }
    case 2: {
        refdef_t scene {};
        scene.width = 640;
        scene.height = 480;
        scene.fovX = 90.0f;
        scene.fovY = 73.74f;
        for (int i = 0; i < 3; ++i)
            scene.viewOrigin[i] = coordinate(i);
        scene.viewAxis[0][0] = scene.viewAxis[1][1] = scene.viewAxis[2][2] = 1.0f;
        scene.viewFlags = Next<uint8_t>(data, size) & 0x1;
        std::memset(scene.areaMask, 0, sizeof scene.areaMask);
        RE_RenderScene(&scene);
        if (tr.sceneInteractionStart > kMaxInteractions)
            __builtin_trap();
        CheckViewInteractions();
        break;
    }
    case 3: {
        const uint8_t settings = Next<uint8_t>(data, size);
        SetTiled(settings & 1);
        GLimp_Config2().shadowMapping = (settings & 2) != 0;
        Cvar_Set("r_lightScissors", std::to_string(settings % 3).c_str());
        Cvar_Set("r_nocull", (settings & 8) ? "1" : "0");
        Cvar_Set("r_noInteractionSort", (settings & 16) ? "1" : "0");
        break;
    }
    default:
        R_ToggleSceneBuffers();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)TheSetup();
    R_ToggleSceneBuffers();
    for (int steps = 0; size > 0 && steps < 256; ++steps) {
        try {
            Step(data, size);
        } catch (const Sys::DropErr&) {
            // A bad reType: dropped as every drop is.
        }
    }
    return 0;
}
