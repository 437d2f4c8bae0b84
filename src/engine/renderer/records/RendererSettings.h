#pragma once

#include <array>

#include "engine/core/cvar/Cvar.h"

// The renderer's typed settings, from program start.
extern Cvar::Range<Cvar::Cvar<int>> r_realtimeLightingRenderer;
extern Cvar::Cvar<bool> r_realtimeLighting;
extern Cvar::Cvar<int> r_mapOverBrightBits;
extern Cvar::Cvar<bool> r_forceLegacyOverBrightClamping;
extern Cvar::Range<Cvar::Cvar<int>> r_lightMode;
extern Cvar::Cvar<bool> r_colorGrading;
extern Cvar::Cvar<bool> r_materialSystem;
extern Cvar::Cvar<bool> r_gpuFrustumCulling;
extern Cvar::Cvar<bool> r_gpuOcclusionCulling;
extern Cvar::Range<Cvar::Cvar<int>> r_lazyShaders;
extern Cvar::Range<Cvar::Cvar<int>> cg_shadows;
extern Cvar::Range<Cvar::Cvar<int>> r_imageFitScreen;
extern Cvar::Range<Cvar::Cvar<int>> r_cubeProbeSize;
extern Cvar::Cvar<bool> r_highPrecisionRendering;
extern Cvar::Modified<Cvar::Cvar<bool>> r_fullscreen;
extern Cvar::Cvar<bool> r_showVertexColors;
extern Cvar::Cvar<bool> r_showReflectionMaps;
extern Cvar::Cvar<bool> r_showCubeProbes;
extern Cvar::Cvar<int> r_showCubeProbeFace;
extern Cvar::Range<Cvar::Cvar<int>> r_showGlobalMaterials;
extern Cvar::Cvar<bool> r_materialDebug;
extern Cvar::Cvar<bool> r_fastsky;
extern Cvar::Cvar<bool> r_clear;
extern Cvar::Modified<Cvar::Cvar<bool>> r_showCluster;
extern Cvar::Cvar<bool> r_drawDynamicLights;
extern Cvar::Range<Cvar::Cvar<int>> r_autosprite2Style;

inline constexpr int kShadowMapSizes = 5;

// The sizes of the five shadow-map levels, from ultra down to low, as the last registration
// range-checked them.
struct ShadowMapSizes {
    std::array<int, kShadowMapSizes> shadowMapSize {};
    std::array<int, kShadowMapSizes> sunShadowMapSize {};
};
[[nodiscard]] const ShadowMapSizes& R_ShadowMapSizes();

// Whether the GL debug lines of r_logFile are wanted, as the back end's settings say
// (R_BackEndSettings): inside a list its copy, cheap enough for every uniform set.
[[nodiscard]] bool GLSL_LogFileOn();

// Registers the legacy settings in their order, with their range checks, and latches the
// typed ones between them; a value held back since the last start takes effect here.
void R_RegisterSettings();
