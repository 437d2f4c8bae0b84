/*
 * Turns the type of a work stage into the functions and flags the back end uses to draw it.
 * R_SetStageRenderers walks the counted stages of the work shader, takes a draw function, a set of
 * material callbacks and the light pass flag from RendererOf, takes the fill pass flag from
 * FillPass, and stores them in the stage. Compaction comes last, so disabled stages are filled in
 * too before they are dropped.
 */
#include "engine/renderer/shader/StageRenderers.h"

#include "engine/renderer/backend/StageRenderers.h"
#include "engine/renderer/material/MaterialStages.h"
#include "engine/renderer/shader/ShaderStage.h"
#include "engine/renderer/shader/detail/ScriptWords.h"
#include "engine/renderer/shader/detail/WorkShader.h"

namespace {

// Three callbacks that belong together. RendererOf hands out pointers to the constants below,
// which have static storage, so a pointer stays valid after the call.
struct MaterialCallbacks {
    stageMaterialDataWriter_t dataWriter;
    stageMaterialProgramBinder_t programBinder;
    stageMaterialSetup_t setup;
};

constexpr MaterialCallbacks kGeneric { &UpdateSurfaceDataGeneric3D, &BindShaderGeneric3D, &ProcessMaterialGeneric3D };
constexpr MaterialCallbacks kLightMapping { &UpdateSurfaceDataLightMapping, &BindShaderLightMapping,
    &ProcessMaterialLightMapping };
constexpr MaterialCallbacks kReflection { &UpdateSurfaceDataReflection, &BindShaderReflection,
    &ProcessMaterialReflection };
constexpr MaterialCallbacks kSkybox { &UpdateSurfaceDataSkybox, &BindShaderSkybox, &ProcessMaterialSkybox };
constexpr MaterialCallbacks kScreen { &UpdateSurfaceDataScreen, &BindShaderScreen, &ProcessMaterialScreen };
constexpr MaterialCallbacks kHeatHaze { &UpdateSurfaceDataHeatHaze, &BindShaderHeatHaze, &ProcessMaterialHeatHaze };
constexpr MaterialCallbacks kLiquid { &UpdateSurfaceDataLiquid, &BindShaderLiquid, &ProcessMaterialLiquid };
constexpr MaterialCallbacks kNothing { &UpdateSurfaceDataNOP, &BindShaderNOP, &ProcessMaterialNOP };

struct StageRenderer {
    stageRenderer_t draw;
    const MaterialCallbacks* material;
    bool lightPass;
};

// False for types that have no renderer of their own.
bool RendererOf(int stageType, StageRenderer* renderer)
{
    switch (stageType) {
    case ST_COLORMAP:
        *renderer = { &Render_generic2D, &kGeneric, false };
        return true;
    // These three share their renderer with the collapsed colour map below, which differs only in
    // staying out of the light pass.
    case ST_DIFFUSEMAP:
    case ST_LIGHTMAP:
    case ST_COLLAPSE_DIFFUSEMAP:
        *renderer = { &Render_lightMapping, &kLightMapping, true };
        return true;
    case ST_COLLAPSE_COLORMAP:
        *renderer = { &Render_lightMapping, &kLightMapping, false };
        return true;
    case ST_STYLELIGHTMAP:
    case ST_STYLECOLORMAP:
        *renderer = { &Render_generic3D, &kGeneric, false };
        return true;
    case ST_REFLECTIONMAP:
    case ST_COLLAPSE_REFLECTIONMAP:
        *renderer = { &Render_reflection_CB, &kReflection, false };
        return true;
    case ST_SKYBOXMAP:
        *renderer = { &Render_skybox, &kSkybox, false };
        return true;
    case ST_SCREENMAP:
        *renderer = { &Render_screen, &kScreen, false };
        return true;
    // The portal has a draw function but no material work, hence the NOP callbacks.
    case ST_PORTALMAP:
        *renderer = { &Render_portal, &kNothing, false };
        return true;
    case ST_HEATHAZEMAP:
        *renderer = { &Render_heatHaze, &kHeatHaze, false };
        return true;
    case ST_LIQUIDMAP:
        *renderer = { &Render_liquid, &kLiquid, false };
        return true;
    // Known types that draw nothing themselves: they return true, so no warning is given, and they
    // still carry the light pass flag.
    case ST_ATTENUATIONMAP_XY:
    case ST_ATTENUATIONMAP_XZ:
        *renderer = { &Render_none, &kNothing, true };
        return true;
    // The record is filled on failure too, so the caller can store its functions without a null
    // check.
    default:
        *renderer = { &Render_none, &kNothing, false };
        return false;
    }
}

// Which stages the fill pass draws.
bool FillPass(int stageType, float shaderSort)
{
    switch (stageType) {
    case ST_COLORMAP:
        // A plain colour map belongs to the fill pass only up to the opaque sort, so shaderSort
        // must have its value before R_SetStageRenderers runs.
        return shaderSort <= static_cast<float>(SS_OPAQUE);
    case ST_DIFFUSEMAP:
    case ST_LIGHTMAP:
    case ST_COLLAPSE_DIFFUSEMAP:
    case ST_COLLAPSE_COLORMAP:
    case ST_STYLELIGHTMAP:
    case ST_STYLECOLORMAP:
        return true;
    default:
        return false;
    }
}

} // namespace

void R_SetStageRenderers()
{
    WorkShader& work = R_WorkShader();
    for (int i = 0; i < work.numStages; i++) {
        shaderStage_t& stage = work.stages[i];
        StageRenderer renderer;
        // A missing renderer is only reported: the stage goes on with the no-op functions and is
        // not disabled here.
        if (!RendererOf(stage.stageType, &renderer))
            Renderer::detail::ShaderLogger().Warn(
                "Missing renderer for stage type %d in shader %s, stage %d", stage.stageType, work.shader.name, i);
        stage.drawFunction = renderer.draw;
        stage.materialDataWriter = renderer.material->dataWriter;
        stage.materialProgramBinder = renderer.material->programBinder;
        stage.materialSetup = renderer.material->setup;
        stage.fillPassStage = FillPass(stage.stageType, work.shader.shaderSort);
        stage.lightPassStage = renderer.lightPass;
    }
    // This moves stages between slots, so it must follow the loop; the index in the warning above
    // is the slot before the move.
    R_CompactShaderStages();
}
