/*
 * Brings the renderer settings to a known state before a test, so that values left by an earlier
 * one don't leak in. Everything goes through the global cvars, so the result lasts after the call.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/core/cvar/CvarRegistry.h"
#include "engine/core/cvar/LegacyCvar.h"
#include "engine/renderer/records/RendererSettings.h"

namespace Renderer::Test {

using SettingValues = std::vector<std::pair<std::string, std::string>>;

// Puts the settings the GLSL start reads back to their defaults, sets the given ones and
// registers again, so that latched settings take their new values.
inline void SetGLSLSettings(const SettingValues& values)
{
    // Only these are reset: a setting passed in values but absent here keeps its value into the
    // next call.
    static const char* const names[]
        = {"r_realtimeLighting", "r_realtimeLightingRenderer", "cg_shadows", "r_deluxeMapping", "r_normalMapping",
            "r_specularMapping", "r_physicalMapping", "r_reliefMapping", "r_bloom", "r_evsmPostProcess",
            "r_lightBleedReduction", "r_overDarkeningFactor", "r_shadowMapDepthScale", "r_debugShadowMaps",
            "r_softShadows", "r_parallelShadowSplits", "r_showParallelShadowSplits", "r_highPrecisionRendering",
            "r_precomputedLighting", "r_showNormalMaps", "r_showMaterialMaps", "r_showLightMaps", "r_showDeluxeMaps",
            "r_showReflectionMaps", "r_showVertexColors", "r_showGlobalMaterials", "r_showCubeProbes",
            "r_materialDebug", "r_halfLambertLighting", "r_rimLighting", "r_rimExponent", "r_showLightTiles",
            "r_liquidMapping", "r_glowMapping", "r_colorGrading", "r_ambientScale", "r_specularScale", "r_znear"};
    // Stays allowed after the function returns.
    Cvar::SetCheatsAllowed(true);
    R_RegisterSettings();
    for (const char* name : names)
        Cvar_Reset(name);
    // Runs after the resets, so given values win over defaults; for a name given twice, the later
    // pair is set last.
    for (const auto& [name, value] : values)
        Cvar::SetValue(name, value);
    R_RegisterSettings();
}

} // namespace Renderer::Test
