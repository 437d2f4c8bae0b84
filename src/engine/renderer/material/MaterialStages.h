#pragma once

#include <cstdint>

class Material;
struct drawSurf_t;
struct shaderStage_t;

// The material system's callbacks per stage kind, in the order a stage records them:
// ProcessMaterial* fills a material from the stage, BindShader* binds its program,
// UpdateSurfaceData* writes the stage's uniforms for a surface into the mapped words.

void ProcessMaterialGeneric3D(Material* material, shaderStage_t* stage, drawSurf_t* surface);
void BindShaderGeneric3D(Material* material);
void UpdateSurfaceDataGeneric3D(uint32_t* mappedWords, Material* material, drawSurf_t* surface, uint32_t stageIndex);

void ProcessMaterialLightMapping(Material* material, shaderStage_t* stage, drawSurf_t* surface);
void BindShaderLightMapping(Material* material);
void UpdateSurfaceDataLightMapping(uint32_t* mappedWords, Material* material, drawSurf_t* surface, uint32_t stageIndex);

void ProcessMaterialReflection(Material* material, shaderStage_t* stage, drawSurf_t* surface);
void BindShaderReflection(Material* material);
void UpdateSurfaceDataReflection(uint32_t* mappedWords, Material* material, drawSurf_t* surface, uint32_t stageIndex);

void ProcessMaterialSkybox(Material* material, shaderStage_t* stage, drawSurf_t* surface);
void BindShaderSkybox(Material* material);
void UpdateSurfaceDataSkybox(uint32_t* mappedWords, Material* material, drawSurf_t* surface, uint32_t stageIndex);

void ProcessMaterialScreen(Material* material, shaderStage_t* stage, drawSurf_t* surface);
void BindShaderScreen(Material* material);
void UpdateSurfaceDataScreen(uint32_t* mappedWords, Material* material, drawSurf_t* surface, uint32_t stageIndex);

void ProcessMaterialHeatHaze(Material* material, shaderStage_t* stage, drawSurf_t* surface);
void BindShaderHeatHaze(Material* material);
void UpdateSurfaceDataHeatHaze(uint32_t* mappedWords, Material* material, drawSurf_t* surface, uint32_t stageIndex);

void ProcessMaterialLiquid(Material* material, shaderStage_t* stage, drawSurf_t* surface);
void BindShaderLiquid(Material* material);
void UpdateSurfaceDataLiquid(uint32_t* mappedWords, Material* material, drawSurf_t* surface, uint32_t stageIndex);

// The stages that the material system does not draw.
void ProcessMaterialNOP(Material* material, shaderStage_t* stage, drawSurf_t* surface);
void BindShaderNOP(Material* material);
void UpdateSurfaceDataNOP(uint32_t* mappedWords, Material* material, drawSurf_t* surface, uint32_t stageIndex);
