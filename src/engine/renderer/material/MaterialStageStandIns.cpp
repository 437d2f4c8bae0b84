/*
 * Defines the three callbacks of each stage kind with empty bodies, so that their addresses can be
 * stored in stages and materials and called through them. None reads or changes its arguments, so
 * a call leaves the material, the surface and the mapped words as they were.
 */
#include "engine/renderer/material/MaterialStages.h"
#include "engine/renderer/material/MaterialSystem.h"

// FIXME: the material callbacks do nothing until the material system's programs and buffers
// exist; shader finishing already records them.

void ProcessMaterialGeneric3D(Material*, shaderStage_t*, drawSurf_t*)
{
}

// HasDebugUniforms and SetMaterialDebug compare a material's binder with this address, so it must
// stay a function of its own.
void BindShaderGeneric3D(Material*)
{
}

void UpdateSurfaceDataGeneric3D(uint32_t*, Material*, drawSurf_t*, uint32_t)
{
}

void ProcessMaterialLightMapping(Material*, shaderStage_t*, drawSurf_t*)
{
}

// Its address marks the light-mapping program in HasDebugUniforms.
void BindShaderLightMapping(Material*)
{
}

void UpdateSurfaceDataLightMapping(uint32_t*, Material*, drawSurf_t*, uint32_t)
{
}

void ProcessMaterialReflection(Material*, shaderStage_t*, drawSurf_t*)
{
}

void BindShaderReflection(Material*)
{
}

void UpdateSurfaceDataReflection(uint32_t*, Material*, drawSurf_t*, uint32_t)
{
}

void ProcessMaterialSkybox(Material*, shaderStage_t*, drawSurf_t*)
{
}

void BindShaderSkybox(Material*)
{
}

void UpdateSurfaceDataSkybox(uint32_t*, Material*, drawSurf_t*, uint32_t)
{
}

void ProcessMaterialScreen(Material*, shaderStage_t*, drawSurf_t*)
{
}

void BindShaderScreen(Material*)
{
}

void UpdateSurfaceDataScreen(uint32_t*, Material*, drawSurf_t*, uint32_t)
{
}

void ProcessMaterialHeatHaze(Material*, shaderStage_t*, drawSurf_t*)
{
}

void BindShaderHeatHaze(Material*)
{
}

void UpdateSurfaceDataHeatHaze(uint32_t*, Material*, drawSurf_t*, uint32_t)
{
}

void ProcessMaterialLiquid(Material*, shaderStage_t*, drawSurf_t*)
{
}

void BindShaderLiquid(Material*)
{
}

void UpdateSurfaceDataLiquid(uint32_t*, Material*, drawSurf_t*, uint32_t)
{
}

void ProcessMaterialNOP(Material*, shaderStage_t*, drawSurf_t*)
{
}

void BindShaderNOP(Material*)
{
}

// Words passed here by RewriteDynamicSurfaces keep the zeros it filled them with.
void UpdateSurfaceDataNOP(uint32_t*, Material*, drawSurf_t*, uint32_t)
{
}
