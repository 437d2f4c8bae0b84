#include "engine/renderer/program/GLSLProgramClasses.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/sys/GLimp.h"

namespace {

// A program here has either a vertex and a fragment stage or a compute stage alone. The using enum
// below lets the table write the values unqualified.
enum class Stages { VertexFragment, Compute };

// One program as the catalogue describes it.
struct Row {
    // Serves twice: as the key into kMakers and as the name the constructed program must report.
    const char* name;
    // Several programs may share one source. For example, generic2D, generic and genericMaterial
    // are all built from "generic" and differ in their macros and uniforms.
    const char* mainShader;
    // Decides three flags at once: VertexFragment expects the vertex and fragment flags set and
    // the compute flag clear, and Compute expects the reverse.
    Stages stages;
    // A bit mask compared with vertexAttribsRequired as a whole; 7, for instance, has the three
    // lowest bits set and 5 the first and third.
    uint32_t attributes;
    // Expected useMaterialSystem. In this table the rows that set it have names ending in
    // "Material", and none of them lists USE_VERTEX_SKINNING or u_Bones.
    bool material;
    // Whether the class has a GLDeformStage part. If so, the uniform list must end with "u_Time",
    // since that part registers last.
    bool deformable;
    // The order matters as much as the names: the macro at position n must own bit 1 << n.
    // Inserting one in the middle therefore changes the bits of those after it.
    std::vector<std::string> macros;
    // Text that belongs to the class and is independent of the mask. Each word is followed by a
    // space, as in "LIGHT_PROJ ", and the comparison is exact, so the trailing space counts.
    const char* classMacros;
    // Names and units in the order SetSamplerUnits assigns them, which need not be the
    // registration order: heatHaze registers u_CurrentMap first but assigns u_NormalMap first. Two
    // names may share a unit, as u_LightMap and u_LightGrid1 do on unit 4 in lightMapping.
    std::vector<std::pair<std::string, int>> samplerUnits;
    // The unit of "u_Lights" without uniform buffers, -1 for none.
    int lightsUnit;
    // In registration order; a deformable program's u_Time is its deform stage.
    std::vector<std::string> uniforms;
    // Whether the program registers the "u_Lights" uniform block. The rows that set it are the
    // same ones that give a lightsUnit, because the lights come through a sampler when uniform
    // buffers are not available.
    bool lightsBlock;
    // Expected textureUniformCount, which is not the length of samplerUnits. lightMappingMaterial
    // counts 12 but assigns 10 units, because its two light grid samplers get none, and
    // depthReduction counts 0 although it assigns one.
    uint32_t samplerCount;
};

using enum Stages;

// The rows are filled by position, so the members of Row must keep their order. A new program
// needs a row here, an entry in kMakers under the same name, and a new total in the test's size
// check. The uniforms, macros and sampler units are compared as ordered lists, so reordering a
// class's parts shows up as a failure even when the same names remain.
const std::vector<Row> kCatalogue = {
    {"generic2D", "generic", VertexFragment, 7, false, true, {"USE_DEPTH_FADE"}, "GENERIC_2D ",
        {{"u_ColorMap", 0}, {"u_DepthMap", 1}}, -1,
        {"u_ColorMap", "u_DepthMap", "u_TextureMatrix", "u_AlphaThreshold", "u_ModelMatrix",
            "u_ModelViewProjectionMatrix", "u_ColorModulate", "u_Color", "u_DepthScale", "u_Time"},
        false, 2},
    {"generic", "generic", VertexFragment, 7, false, true,
        {"USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION", "USE_TCGEN_ENVIRONMENT", "USE_TCGEN_LIGHTMAP",
            "USE_DEPTH_FADE"},
        "", {{"u_ColorMap", 0}, {"u_DepthMap", 1}}, -1,
        {"u_ColorMap", "u_DepthMap", "u_TextureMatrix", "u_ViewOrigin", "u_ViewUp", "u_AlphaThreshold", "u_ModelMatrix",
            "u_ModelViewProjectionMatrix", "u_InverseLightFactor", "u_ColorModulate", "u_Color", "u_Bones",
            "u_VertexInterpolation", "u_DepthScale", "u_Time"},
        false, 2},
    {"lightMapping", "lightMapping", VertexFragment, 15, false, true,
        {"USE_BSP_SURFACE", "USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION", "USE_DELUXE_MAPPING", "USE_GRID_LIGHTING",
            "USE_GRID_DELUXE_MAPPING", "USE_HEIGHTMAP_IN_NORMALMAP", "USE_RELIEF_MAPPING", "USE_REFLECTIVE_SPECULAR",
            "USE_PHYSICAL_MAPPING"},
        "",
        {{"u_DiffuseMap", 0}, {"u_NormalMap", 1}, {"u_HeightMap", 2}, {"u_MaterialMap", 3}, {"u_LightMap", 4},
            {"u_LightGrid1", 4}, {"u_DeluxeMap", 5}, {"u_LightGrid2", 5}, {"u_GlowMap", 6}, {"u_EnvironmentMap0", 7},
            {"u_EnvironmentMap1", 8}, {"u_LightTiles", 9}},
        10,
        {"u_DiffuseMap", "u_NormalMap", "u_HeightMap", "u_MaterialMap", "u_LightMap", "u_DeluxeMap", "u_GlowMap",
            "u_EnvironmentMap0", "u_EnvironmentMap1", "u_LightGrid1", "u_LightGrid2", "u_LightTiles", "u_TextureMatrix",
            "u_SpecularExponent", "u_ColorModulate", "u_Color", "u_AlphaThreshold", "u_ViewOrigin", "u_ModelMatrix",
            "u_ModelViewProjectionMatrix", "u_InverseLightFactor", "u_Bones", "u_VertexInterpolation",
            "u_ReliefDepthScale", "u_ReliefOffsetBias", "u_NormalScale", "u_EnvironmentInterpolation",
            "u_LightGridOrigin", "u_LightGridScale", "u_numLights", "u_Time"},
        true, 12},
    {"genericMaterial", "generic", VertexFragment, 7, true, true,
        {"USE_VERTEX_ANIMATION", "USE_TCGEN_ENVIRONMENT", "USE_TCGEN_LIGHTMAP", "USE_DEPTH_FADE"}, "",
        {{"u_ColorMap", 0}, {"u_DepthMap", 1}}, -1,
        {"u_ColorMap", "u_DepthMap", "u_TextureMatrix", "u_ViewOrigin", "u_ViewUp", "u_AlphaThreshold", "u_ModelMatrix",
            "u_ModelViewProjectionMatrix", "u_InverseLightFactor", "u_ColorModulate", "u_Color",
            "u_VertexInterpolation", "u_DepthScale", "u_ShowTris", "u_MaterialColour", "u_Time"},
        false, 2},
    {"lightMappingMaterial", "lightMapping", VertexFragment, 15, true, true,
        {"USE_BSP_SURFACE", "USE_VERTEX_ANIMATION", "USE_DELUXE_MAPPING", "USE_GRID_LIGHTING",
            "USE_GRID_DELUXE_MAPPING", "USE_HEIGHTMAP_IN_NORMALMAP", "USE_RELIEF_MAPPING", "USE_REFLECTIVE_SPECULAR",
            "USE_PHYSICAL_MAPPING"},
        "",
        {{"u_DiffuseMap", 0}, {"u_NormalMap", 1}, {"u_HeightMap", 2}, {"u_MaterialMap", 3}, {"u_LightMap", 4},
            {"u_DeluxeMap", 5}, {"u_GlowMap", 6}, {"u_EnvironmentMap0", 7}, {"u_EnvironmentMap1", 8},
            {"u_LightTiles", 9}},
        10,
        {"u_DiffuseMap", "u_NormalMap", "u_HeightMap", "u_MaterialMap", "u_LightMap", "u_DeluxeMap", "u_GlowMap",
            "u_EnvironmentMap0", "u_EnvironmentMap1", "u_LightGrid1", "u_LightGrid2", "u_LightTiles", "u_TextureMatrix",
            "u_SpecularExponent", "u_ColorModulate", "u_Color", "u_AlphaThreshold", "u_ViewOrigin", "u_ModelMatrix",
            "u_ModelViewProjectionMatrix", "u_InverseLightFactor", "u_VertexInterpolation", "u_ReliefDepthScale",
            "u_ReliefOffsetBias", "u_NormalScale", "u_EnvironmentInterpolation", "u_LightGridOrigin",
            "u_LightGridScale", "u_numLights", "u_ShowTris", "u_MaterialColour", "u_Time"},
        true, 12},
    {"clearSurfaces", "clearSurfaces", Compute, 1, false, false, {}, "", {}, -1, {"u_Frame"}, false, 0},
    {"processSurfaces", "processSurfaces", Compute, 1, false, false, {}, "", {}, -1,
        {"u_Frame", "u_ViewID", "u_SurfaceCommandsOffset"}, false, 0},
    {"depthReduction", "depthReduction", Compute, 1, false, false, {}, "", {{"depthTextureInitial", 0}}, -1,
        {"u_ViewWidth", "u_ViewHeight", "u_InitialDepthLevel"}, false, 0},
    {"cull", "cull", Compute, 1, false, false, {}, "", {}, -1,
        {"u_Frame", "u_ViewID", "u_TotalDrawSurfs", "u_SurfaceCommandsOffset", "u_Frustum", "u_UseFrustumCulling",
            "u_UseOcclusionCulling", "u_CameraPosition", "u_ModelViewMatrix", "u_FirstPortalGroup", "u_TotalPortals",
            "u_ViewWidth", "u_ViewHeight", "u_P00", "u_P11"},
        false, 0},
    {"forwardLighting_projXYZ", "forwardLighting", VertexFragment, 7, false, true,
        {"USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION", "USE_HEIGHTMAP_IN_NORMALMAP", "USE_RELIEF_MAPPING",
            "USE_SHADOWING"},
        "LIGHT_PROJ ",
        {{"u_DiffuseMap", 0}, {"u_NormalMap", 1}, {"u_MaterialMap", 2}, {"u_AttenuationMapXY", 3},
            {"u_AttenuationMapZ", 4}, {"u_ShadowMap0", 5}, {"u_RandomMap", 6}, {"u_ShadowClipMap0", 7},
            {"u_HeightMap", 15}},
        -1,
        {"u_DiffuseMap", "u_NormalMap", "u_MaterialMap", "u_AttenuationMapXY", "u_AttenuationMapZ", "u_ShadowMap0",
            "u_ShadowClipMap0", "u_RandomMap", "u_HeightMap", "u_TextureMatrix", "u_SpecularExponent",
            "u_AlphaThreshold", "u_ColorModulate", "u_Color", "u_ViewOrigin", "u_LightOrigin", "u_LightColor",
            "u_InverseLightFactor", "u_LightRadius", "u_LightScale", "u_LightAttenuationMatrix", "u_ShadowTexelSize",
            "u_ShadowBlur", "u_ShadowMatrix", "u_ModelMatrix", "u_ModelViewProjectionMatrix", "u_Bones",
            "u_VertexInterpolation", "u_ReliefDepthScale", "u_ReliefOffsetBias", "u_NormalScale", "u_Time"},
        false, 9},
    {"forwardLighting_omniXYZ", "forwardLighting", VertexFragment, 7, false, true,
        {"USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION", "USE_HEIGHTMAP_IN_NORMALMAP", "USE_RELIEF_MAPPING",
            "USE_SHADOWING"},
        "",
        {{"u_DiffuseMap", 0}, {"u_NormalMap", 1}, {"u_MaterialMap", 2}, {"u_AttenuationMapXY", 3},
            {"u_AttenuationMapZ", 4}, {"u_ShadowMap", 5}, {"u_RandomMap", 6}, {"u_ShadowClipMap", 7},
            {"u_HeightMap", 15}},
        -1,
        {"u_DiffuseMap", "u_NormalMap", "u_MaterialMap", "u_AttenuationMapXY", "u_AttenuationMapZ", "u_ShadowMap",
            "u_ShadowClipMap", "u_RandomMap", "u_HeightMap", "u_TextureMatrix", "u_SpecularExponent",
            "u_AlphaThreshold", "u_ColorModulate", "u_Color", "u_ViewOrigin", "u_LightOrigin", "u_LightColor",
            "u_InverseLightFactor", "u_LightRadius", "u_LightScale", "u_LightAttenuationMatrix", "u_ShadowTexelSize",
            "u_ShadowBlur", "u_ModelMatrix", "u_ModelViewProjectionMatrix", "u_Bones", "u_VertexInterpolation",
            "u_ReliefDepthScale", "u_ReliefOffsetBias", "u_NormalScale", "u_Time"},
        false, 9},
    {"forwardLighting_directionalSun", "forwardLighting", VertexFragment, 7, false, true,
        {"USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION", "USE_HEIGHTMAP_IN_NORMALMAP", "USE_RELIEF_MAPPING",
            "USE_SHADOWING"},
        "LIGHT_DIRECTIONAL ",
        {{"u_DiffuseMap", 0}, {"u_NormalMap", 1}, {"u_MaterialMap", 2}, {"u_ShadowMap0", 5}, {"u_ShadowMap1", 6},
            {"u_ShadowMap2", 7}, {"u_ShadowMap3", 8}, {"u_ShadowMap4", 9}, {"u_ShadowClipMap0", 10},
            {"u_ShadowClipMap1", 11}, {"u_ShadowClipMap2", 12}, {"u_ShadowClipMap3", 13}, {"u_ShadowClipMap4", 14},
            {"u_HeightMap", 15}},
        -1,
        {"u_DiffuseMap", "u_NormalMap", "u_MaterialMap", "u_ShadowMap0", "u_ShadowMap1", "u_ShadowMap2", "u_ShadowMap3",
            "u_ShadowMap4", "u_ShadowClipMap0", "u_ShadowClipMap1", "u_ShadowClipMap2", "u_ShadowClipMap3",
            "u_ShadowClipMap4", "u_HeightMap", "u_TextureMatrix", "u_SpecularExponent", "u_AlphaThreshold",
            "u_ColorModulate", "u_Color", "u_ViewOrigin", "u_LightDir", "u_LightColor", "u_InverseLightFactor",
            "u_LightRadius", "u_LightScale", "u_LightAttenuationMatrix", "u_ShadowTexelSize", "u_ShadowBlur",
            "u_ShadowMatrix", "u_ShadowParallelSplitDistances", "u_ModelMatrix", "u_ViewMatrix",
            "u_ModelViewProjectionMatrix", "u_Bones", "u_VertexInterpolation", "u_ReliefDepthScale",
            "u_ReliefOffsetBias", "u_NormalScale", "u_Time"},
        false, 14},
    {"depthtile1", "depthtile1", VertexFragment, 1, false, false, {}, "", {{"u_DepthMap", 0}}, -1,
        {"u_DepthMap", "u_ModelViewProjectionMatrix", "u_zFar"}, false, 1},
    {"depthtile2", "depthtile2", VertexFragment, 1, false, false, {}, "", {{"u_DepthMap", 0}}, -1,
        {"u_DepthMap", "u_ModelViewProjectionMatrix"}, false, 1},
    {"lighttile", "lighttile", VertexFragment, 3, false, false, {}, "", {{"u_DepthMap", 0}}, 1,
        {"u_DepthMap", "u_numLights", "u_lightLayer", "u_ModelMatrix", "u_zFar"}, true, 1},
    {"reflection", "reflection_CB", VertexFragment, 7, false, true,
        {"USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION", "USE_HEIGHTMAP_IN_NORMALMAP", "USE_RELIEF_MAPPING"}, "",
        {{"u_ColorMapCube", 0}, {"u_NormalMap", 1}, {"u_HeightMap", 15}}, -1,
        {"u_ColorMapCube", "u_NormalMap", "u_HeightMap", "u_TextureMatrix", "u_ViewOrigin", "u_ModelMatrix",
            "u_ModelViewProjectionMatrix", "u_Bones", "u_ReliefDepthScale", "u_ReliefOffsetBias", "u_NormalScale",
            "u_VertexInterpolation", "u_CameraPosition", "u_InverseLightFactor", "u_Time"},
        false, 3},
    {"reflectionMaterial", "reflection_CB", VertexFragment, 7, true, true,
        {"USE_VERTEX_ANIMATION", "USE_HEIGHTMAP_IN_NORMALMAP", "USE_RELIEF_MAPPING"}, "",
        {{"u_ColorMapCube", 0}, {"u_NormalMap", 1}, {"u_HeightMap", 15}}, -1,
        {"u_ColorMapCube", "u_NormalMap", "u_HeightMap", "u_TextureMatrix", "u_ViewOrigin", "u_ModelMatrix",
            "u_ModelViewProjectionMatrix", "u_ReliefDepthScale", "u_ReliefOffsetBias", "u_NormalScale",
            "u_VertexInterpolation", "u_CameraPosition", "u_InverseLightFactor", "u_Time"},
        false, 3},
    {"skybox", "skybox", VertexFragment, 1, false, false, {}, "", {{"u_ColorMapCube", 0}, {"u_CloudMap", 1}}, -1,
        {"u_ColorMapCube", "u_CloudMap", "u_TextureMatrix", "u_ViewOrigin", "u_CloudHeight", "u_UseCloudMap",
            "u_AlphaThreshold", "u_ModelMatrix", "u_ModelViewProjectionMatrix", "u_InverseLightFactor"},
        false, 2},
    {"skyboxMaterial", "skybox", VertexFragment, 1, true, false, {}, "", {{"u_ColorMapCube", 0}, {"u_CloudMap", 1}}, -1,
        {"u_ColorMapCube", "u_CloudMap", "u_TextureMatrix", "u_ViewOrigin", "u_CloudHeight", "u_UseCloudMap",
            "u_AlphaThreshold", "u_ModelMatrix", "u_ModelViewProjectionMatrix", "u_InverseLightFactor"},
        false, 2},
    {"fogBrume3", "fogBrume3", VertexFragment, 5, false, true, {"USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION"}, "",
        {{"u_ColorMap", 0}}, -1,
        {"u_ColorMap", "u_ModelMatrix", "u_ModelViewProjectionMatrix", "u_InverseLightFactor", "u_Color", "u_Bones",
            "u_VertexInterpolation", "u_FogDistanceVector", "u_FogDepthVector", "u_FogEyeT", "u_Time"},
        false, 1},
    {"fogBrume3Material", "fogBrume3", VertexFragment, 5, true, true, {"USE_VERTEX_ANIMATION"}, "", {{"u_ColorMap", 0}},
        -1,
        {"u_ColorMap", "u_ModelMatrix", "u_ModelViewProjectionMatrix", "u_InverseLightFactor", "u_Color",
            "u_VertexInterpolation", "u_FogDistanceVector", "u_FogDepthVector", "u_FogEyeT", "u_Time"},
        false, 1},
    {"fogGlobal", "fogGlobal", VertexFragment, 1, false, false, {}, "", {{"u_ColorMap", 0}, {"u_DepthMap", 1}}, -1,
        {"u_ColorMap", "u_DepthMap", "u_ViewOrigin", "u_ViewMatrix", "u_ModelViewProjectionMatrix", "u_UnprojectMatrix",
            "u_InverseLightFactor", "u_Color", "u_FogDistanceVector", "u_FogDepthVector"},
        false, 2},
    {"heatHaze", "heatHaze", VertexFragment, 7, false, true, {"USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION"}, "",
        {{"u_NormalMap", 0}, {"u_CurrentMap", 1}, {"u_HeightMap", 15}}, -1,
        {"u_CurrentMap", "u_NormalMap", "u_HeightMap", "u_TextureMatrix", "u_ViewOrigin", "u_ViewUp",
            "u_DeformMagnitude", "u_ModelMatrix", "u_ModelViewProjectionMatrix", "u_ModelViewMatrixTranspose",
            "u_ProjectionMatrixTranspose", "u_ColorModulate", "u_Color", "u_Bones", "u_NormalScale",
            "u_VertexInterpolation", "u_Time"},
        false, 3},
    {"heatHazeMaterial", "heatHaze", VertexFragment, 7, true, true, {"USE_VERTEX_ANIMATION"}, "",
        {{"u_NormalMap", 0}, {"u_CurrentMap", 1}, {"u_HeightMap", 15}}, -1,
        {"u_CurrentMap", "u_NormalMap", "u_HeightMap", "u_TextureMatrix", "u_ViewOrigin", "u_ViewUp",
            "u_DeformMagnitude", "u_ModelMatrix", "u_ModelViewProjectionMatrix", "u_ModelViewMatrixTranspose",
            "u_ProjectionMatrixTranspose", "u_ColorModulate", "u_Color", "u_NormalScale", "u_VertexInterpolation",
            "u_Time"},
        false, 3},
    {"screen", "screen", VertexFragment, 1, false, false, {}, "", {{"u_CurrentMap", 0}}, -1,
        {"u_CurrentMap", "u_ModelViewProjectionMatrix"}, false, 1},
    {"screenMaterial", "screen", VertexFragment, 1, true, false, {}, "", {{"u_CurrentMap", 0}}, -1,
        {"u_CurrentMap", "u_ModelViewProjectionMatrix"}, false, 1},
    {"contrast", "contrast", VertexFragment, 1, false, false, {}, "", {{"u_ColorMap", 0}}, -1,
        {"u_ColorMap", "u_ModelViewProjectionMatrix", "u_InverseLightFactor"}, false, 1},
    {"portal", "portal", VertexFragment, 1, false, false, {}, "", {{"u_CurrentMap", 0}}, -1,
        {"u_CurrentMap", "u_ModelViewMatrix", "u_ModelViewProjectionMatrix", "u_InversePortalRange"}, false, 1},
    {"cameraEffects", "cameraEffects", VertexFragment, 3, false, false, {}, "",
        {{"u_CurrentMap", 0}, {"u_ColorMap3D", 3}}, -1,
        {"u_ColorMap3D", "u_CurrentMap", "u_ColorModulate", "u_TextureMatrix", "u_ModelViewProjectionMatrix",
            "u_LightFactor", "u_DeformMagnitude", "u_InverseGamma"},
        false, 2},
    {"blurX", "blurX", VertexFragment, 1, false, false, {}, "", {{"u_ColorMap", 0}}, -1,
        {"u_ColorMap", "u_ModelViewProjectionMatrix", "u_DeformMagnitude", "u_TexScale"}, false, 1},
    {"blurY", "blurY", VertexFragment, 1, false, false, {}, "", {{"u_ColorMap", 0}}, -1,
        {"u_ColorMap", "u_ModelViewProjectionMatrix", "u_DeformMagnitude", "u_TexScale"}, false, 1},
    {"shadowFill", "shadowFill", VertexFragment, 7, false, true,
        {"USE_VERTEX_SKINNING", "USE_VERTEX_ANIMATION", "LIGHT_DIRECTIONAL"}, "", {{"u_ColorMap", 0}}, -1,
        {"u_ColorMap", "u_TextureMatrix", "u_ViewOrigin", "u_AlphaThreshold", "u_LightOrigin", "u_LightRadius",
            "u_ModelMatrix", "u_ModelViewProjectionMatrix", "u_Color", "u_Bones", "u_VertexInterpolation", "u_Time"},
        false, 1},
    {"debugShadowMap", "debugShadowMap", VertexFragment, 1, false, false, {}, "", {{"u_CurrentMap", 0}}, -1,
        {"u_CurrentMap", "u_ModelViewProjectionMatrix"}, false, 1},
    {"liquid", "liquid", VertexFragment, 7, false, false, {"USE_HEIGHTMAP_IN_NORMALMAP", "USE_RELIEF_MAPPING"}, "",
        {{"u_CurrentMap", 0}, {"u_PortalMap", 1}, {"u_DepthMap", 2}, {"u_NormalMap", 3}, {"u_LightGrid1", 6},
            {"u_LightGrid2", 7}, {"u_HeightMap", 15}},
        -1,
        {"u_CurrentMap", "u_DepthMap", "u_NormalMap", "u_PortalMap", "u_LightGrid1", "u_LightGrid2", "u_HeightMap",
            "u_TextureMatrix", "u_ViewOrigin", "u_RefractionIndex", "u_ModelMatrix", "u_ModelViewProjectionMatrix",
            "u_UnprojectMatrix", "u_FresnelPower", "u_FresnelScale", "u_FresnelBias", "u_ReliefDepthScale",
            "u_ReliefOffsetBias", "u_NormalScale", "u_FogDensity", "u_FogColor", "u_SpecularExponent",
            "u_LightGridOrigin", "u_LightGridScale"},
        false, 7},
    {"liquidMaterial", "liquid", VertexFragment, 7, true, false, {"USE_HEIGHTMAP_IN_NORMALMAP", "USE_RELIEF_MAPPING"},
        "",
        {{"u_CurrentMap", 0}, {"u_PortalMap", 1}, {"u_DepthMap", 2}, {"u_NormalMap", 3}, {"u_LightGrid1", 6},
            {"u_LightGrid2", 7}, {"u_HeightMap", 15}},
        -1,
        {"u_CurrentMap", "u_DepthMap", "u_NormalMap", "u_PortalMap", "u_LightGrid1", "u_LightGrid2", "u_HeightMap",
            "u_TextureMatrix", "u_ViewOrigin", "u_RefractionIndex", "u_ModelMatrix", "u_ModelViewProjectionMatrix",
            "u_UnprojectMatrix", "u_FresnelPower", "u_FresnelScale", "u_FresnelBias", "u_ReliefDepthScale",
            "u_ReliefOffsetBias", "u_NormalScale", "u_FogDensity", "u_FogColor", "u_LightTiles", "u_SpecularExponent",
            "u_LightGridOrigin", "u_LightGridScale"},
        false, 8},
    {"motionblur", "motionblur", VertexFragment, 1, false, false, {}, "", {{"u_ColorMap", 0}, {"u_DepthMap", 1}}, -1,
        {"u_ColorMap", "u_DepthMap", "u_ModelViewProjectionMatrix", "u_blurVec"}, false, 2},
    {"ssao", "ssao", VertexFragment, 1, false, false, {}, "", {{"u_DepthMap", 0}}, -1,
        {"u_DepthMap", "u_ModelViewProjectionMatrix", "u_UnprojectionParams", "u_zFar"}, false, 1},
    {"fxaa", "fxaa", VertexFragment, 1, false, false, {}, "", {{"u_ColorMap", 0}}, -1,
        {"u_ColorMap", "u_ModelViewProjectionMatrix"}, false, 1},
};

// The maker's result. The address comparison has to be made where the concrete type is still
// known, so it travels along with the object.
struct Made {
    // Owns the whole object through its GLShader part, so destroying it relies on GLShader's
    // virtual destructor.
    std::unique_ptr<GLShader> program;
    // Whether the object and its GLShader part have one address.
    bool sameAddress;
};

// Constructs one concrete program and hands it back as a plain GLShader. One instantiation per
// class gives them all the same signature, which is what lets kMakers store them side by side.
template <typename Program>
Made Make()
{
    auto program = std::make_unique<Program>();
    // The address of the complete object, taken before the type is given up.
    const void* object = program.get();
    // The cast moves the pointer if the GLShader part does not lie at the start of the object.
    // Comparing both as void pointers shows whether it did; comparing typed pointers would convert
    // them first and hide the difference.
    const void* part = static_cast<GLShader*>(program.get());
    // Moving the pointer leaves the object where it is, so the two saved addresses are still
    // comparable here.
    return {std::move(program), object == part};
}

// Maps a row's name to the function that constructs its class. The map holds functions and not
// objects, so nothing is constructed until the test calls an entry, and each call gives a fresh
// program. The key must match the row's name exactly, because the lookup uses at(), which throws
// for a name that is absent.
const std::map<std::string, std::function<Made()>> kMakers = {
    {"generic2D", Make<GLShader_generic2D>},
    {"generic", Make<GLShader_generic>},
    {"lightMapping", Make<GLShader_lightMapping>},
    {"genericMaterial", Make<GLShader_genericMaterial>},
    {"lightMappingMaterial", Make<GLShader_lightMappingMaterial>},
    {"clearSurfaces", Make<GLShader_clearSurfaces>},
    {"processSurfaces", Make<GLShader_processSurfaces>},
    {"depthReduction", Make<GLShader_depthReduction>},
    {"cull", Make<GLShader_cull>},
    {"forwardLighting_projXYZ", Make<GLShader_forwardLighting_projXYZ>},
    {"forwardLighting_omniXYZ", Make<GLShader_forwardLighting_omniXYZ>},
    {"forwardLighting_directionalSun", Make<GLShader_forwardLighting_directionalSun>},
    {"depthtile1", Make<GLShader_depthtile1>},
    {"depthtile2", Make<GLShader_depthtile2>},
    {"lighttile", Make<GLShader_lighttile>},
    {"reflection", Make<GLShader_reflection>},
    {"reflectionMaterial", Make<GLShader_reflectionMaterial>},
    {"skybox", Make<GLShader_skybox>},
    {"skyboxMaterial", Make<GLShader_skyboxMaterial>},
    {"fogBrume3", Make<GLShader_fogBrume3>},
    {"fogBrume3Material", Make<GLShader_fogBrume3Material>},
    {"fogGlobal", Make<GLShader_fogGlobal>},
    {"heatHaze", Make<GLShader_heatHaze>},
    {"heatHazeMaterial", Make<GLShader_heatHazeMaterial>},
    {"screen", Make<GLShader_screen>},
    {"screenMaterial", Make<GLShader_screenMaterial>},
    {"contrast", Make<GLShader_contrast>},
    {"portal", Make<GLShader_portal>},
    {"cameraEffects", Make<GLShader_cameraEffects>},
    {"blurX", Make<GLShader_blurX>},
    {"blurY", Make<GLShader_blurY>},
    {"shadowFill", Make<GLShader_shadowFill>},
    {"debugShadowMap", Make<GLShader_debugShadowMap>},
    {"liquid", Make<GLShader_liquid>},
    {"liquidMaterial", Make<GLShader_liquidMaterial>},
    {"motionblur", Make<GLShader_motionblur>},
    {"ssao", Make<GLShader_ssao>},
    {"fxaa", Make<GLShader_fxaa>},
};

// glGetUniformLocation answers a new location per name; glUniform1i records the name and unit.
struct SamplerRecorder {
    // The real pointers are saved in the initialisers, before the body replaces them. GLEW's
    // function names are macros for these global pointers, so code elsewhere that calls
    // glUniform1i reaches the replacement without being changed.
    SamplerRecorder()
        : getLocation(__glewGetUniformLocation)
        , uniform1i(__glewUniform1i)
    {
        // The lists are static and outlive a recorder, so entries from an earlier one must be
        // dropped here. Old names would also shift the locations, which are positions in the list.
        Names().clear();
        Calls().clear();
        // A lambda has to be free of captures to become a plain function pointer, which is why the
        // lists are reached through static functions. The program argument is ignored.
        __glewGetUniformLocation = [](GLuint, const GLchar* name) {
            Names().emplace_back(name);
            // The location is the position just filled: the first name asked for gets 0, the
            // second 1. No lookup answers -1, so a sampler cannot be passed over as inactive.
            return static_cast<GLint>(Names().size() - 1);
        };
        // Turns the location back into the name it was given for. at() throws for a location that
        // was not handed out, so a stray one cannot be recorded under a wrong name.
        __glewUniform1i = [](GLint location, GLint unit) { Calls().emplace_back(Names().at(location), unit); };
    }
    // Puts the saved pointers back on leaving the scope, also when an exception ends it. The lists
    // are left as they are.
    ~SamplerRecorder()
    {
        __glewGetUniformLocation = getLocation;
        __glewUniform1i = uniform1i;
    }
    // A copy's destructor would put the saved pointers back while the first recorder was still in
    // use, so copying is ruled out.
    SamplerRecorder(const SamplerRecorder&) = delete;
    SamplerRecorder& operator=(const SamplerRecorder&) = delete;

    // Names in the order they were looked up; the index is the location. A name looked up twice
    // would appear twice, with two locations.
    static std::vector<std::string>& Names()
    {
        static std::vector<std::string> names;
        return names;
    }
    // The assignments in call order, each a sampler name and its texture unit, in the same form as
    // Row::samplerUnits so the two compare directly.
    static std::vector<std::pair<std::string, int>>& Calls()
    {
        static std::vector<std::pair<std::string, int>> calls;
        return calls;
    }

    // The pointers as they were before this recorder. They may be null when GLEW has not been
    // initialised, and are then simply restored as null.
    PFNGLGETUNIFORMLOCATIONPROC getLocation;
    PFNGLUNIFORM1IPROC uniform1i;
};

// Returns the sampler assignments the program makes for one setting of the uniform buffer flag.
// The flag is written to the shared configuration and stays that way, so the caller has to reset
// it afterwards.
std::vector<std::pair<std::string, int>> SamplerUnits(const GLShader& program, bool uniformBuffers)
{
    GLimp_Config2().hasUniformBufferObject = uniformBuffers;
    // Must exist before SetSamplerUnits runs, as that is where the GL calls are made, and it stays
    // in place until this function returns.
    SamplerRecorder recorder;
    shaderProgram_t record;
    // No GL program stands behind this number. The replaced lookup ignores it, so a nonzero value
    // is enough for the record to look built.
    record.program = 1;
    program.SetSamplerUnits(record);
    // Returned by value, so the caller gets a copy that the next recorder's clearing cannot touch.
    // That matters because the test calls this function twice per row.
    return SamplerRecorder::Calls();
}

// Walks the table and compares each constructed program with its row. Most checks are non-fatal,
// so one run can report several differences; the fatal ones guard an element access that follows
// or the size of the table.
TEST(GLSLProgramCatalogue, EveryProgramIsComposedAsItsRowSays)
{
    // Catches a row that was added or dropped without the total being updated. The loop alone
    // would not notice a missing row, as it visits just what the table holds.
    ASSERT_EQ(kCatalogue.size(), 38u);
    for (const Row& row : kCatalogue) {
        // Adds the program's name to failures reported in this iteration, which otherwise would
        // show the same source line for all rows.
        SCOPED_TRACE(row.name);
        // Kept in a local so the program lives until the end of the iteration; the reference below
        // points into it.
        Made made = kMakers.at(row.name)();
        const GLShader& program = *made.program;
        // Code that holds a program as a GLShader pointer and code that holds the concrete class
        // then see one and the same address.
        EXPECT_TRUE(made.sameAddress);
        EXPECT_EQ(program.name, row.name);
        EXPECT_EQ(program.mainShaderName, row.mainShader);
        EXPECT_EQ(program.hasVertexShader, row.stages == VertexFragment);
        EXPECT_EQ(program.hasFragmentShader, row.stages == VertexFragment);
        EXPECT_EQ(program.hasComputeShader, row.stages == Compute);
        EXPECT_EQ(program.vertexAttribsRequired, row.attributes);
        EXPECT_EQ(program.useMaterialSystem, row.material);

        std::vector<std::string> uniforms;
        // Copies the names out so the whole list is compared in one step, and a mismatch prints
        // both lists in order.
        for (const GLUniform* uniform : program.uniforms)
            uniforms.push_back(uniform->name);
        EXPECT_EQ(uniforms, row.uniforms);
        // The deform stage is the last uniform, and only deformable programs have one.
        // A cast from any uniform part finds the program's deform part; only that part is it.
        const auto* deform = dynamic_cast<const GLDeformStage*>(&program);
        // The cast goes across from the GLShader part to a sibling part of the same object and
        // gives null when the class has no such part.
        EXPECT_EQ(deform != nullptr, row.deformable);
        if (deform) {
            // Fatal, because back() on an empty list is undefined.
            ASSERT_FALSE(program.uniforms.empty());
            // Compares addresses rather than names, so another uniform called u_Time would not
            // pass. The deform part is converted to GLUniform first, since the list holds pointers
            // of that type.
            EXPECT_EQ(program.uniforms.back(), static_cast<const GLUniform*>(deform));
        }
        // Fatal, so the first element is read below only when it is known to exist.
        ASSERT_EQ(program.uniformBlocks.size(), row.lightsBlock ? 1u : 0u);
        if (row.lightsBlock) {
            EXPECT_EQ(program.uniformBlocks[0]->name, "u_Lights");
        }
        EXPECT_EQ(program.textureUniformCount, row.samplerCount);

        std::vector<std::string> macros;
        for (size_t n = 0; n < program.compileMacros.size(); ++n) {
            macros.emplace_back(program.compileMacros[n]->GetName());
            // The first macro must have bit 1, the second 2, the fifth 16. A permutation mask is
            // the sum of the bits that are set, so two macros with the same bit would select the
            // same record.
            EXPECT_EQ(program.compileMacros[n]->bit, 1 << n);
            // The macro must point back to this very program, or setting it would change the mask
            // of a different one.
            EXPECT_EQ(program.compileMacros[n]->shader, &program);
        }
        EXPECT_EQ(macros, row.macros);
        // The function appends to the string it is given, so it has to start out empty for an
        // exact comparison.
        std::string classMacros;
        program.AppendClassMacros(classMacros);
        EXPECT_EQ(classMacros, row.classMacros);
        // Construction sets no permutation records aside; the table starts empty and is filled
        // later, when the program is initialised or built.
        EXPECT_EQ(program.shaderPrograms.size(), 0u);

        // With uniform buffers the lights come through the block, so "u_Lights" must be absent
        // from the sampler assignments even in rows that name a unit for it.
        EXPECT_EQ(SamplerUnits(program, true), row.samplerUnits);
        // The row is const, so a copy is extended. "u_Lights" goes at the end because it is
        // assigned after the other samplers: lighttile, for example, expects u_DepthMap on 0 and
        // then u_Lights on 1. For rows with -1 the list stays the same, so the flag must make no
        // difference to them.
        auto withoutBuffers = row.samplerUnits;
        if (row.lightsUnit >= 0)
            withoutBuffers.emplace_back("u_Lights", row.lightsUnit);
        EXPECT_EQ(SamplerUnits(program, false), withoutBuffers);
    }
    // SamplerUnits leaves the flag as it last set it, and the configuration is shared, so it is
    // put back to false for whatever runs next in this process.
    GLimp_Config2().hasUniformBufferObject = false;
}

// The cases worth naming, read from the objects rather than from the table above.
TEST(GLSLProgramCatalogue, MacroBitsFollowPositionAndSamplerCountsFollowTheUniforms)
{
    // Finds a macro's bit by name. A registered macro has a nonzero power of two, so 0 clearly
    // means that the program has no such macro.
    auto bitOf = [](const GLShader& program, const std::string& name) {
        for (const GLCompileMacro* macro : program.compileMacros) {
            if (name == macro->GetName())
                return macro->bit;
        }
        return 0;
    };
    GLShader_generic generic;
    GLShader_generic2D generic2D;
    GLShader_genericMaterial genericMaterial;
    GLShader_shadowFill shadowFill;
    GLShader_forwardLighting_directionalSun sun;
    // Fifth of five macros, so 1 << 4. The same macro has a different bit in the next two
    // programs, which is why a mask from one program means nothing to another.
    EXPECT_EQ(bitOf(generic, "USE_DEPTH_FADE"), 16);
    EXPECT_EQ(bitOf(generic2D, "USE_DEPTH_FADE"), 1);
    // The material variant leaves out skinning, which moves depth fade from fifth to fourth place:
    // 1 << 3.
    EXPECT_EQ(bitOf(genericMaterial, "USE_DEPTH_FADE"), 8);
    EXPECT_EQ(bitOf(shadowFill, "LIGHT_DIRECTIONAL"), 4);
    // The same word is a selectable macro in shadowFill but fixed class text in the sun program,
    // where it takes up no bit. The check on the appended text below is the other half of this.
    EXPECT_EQ(bitOf(sun, "LIGHT_DIRECTIONAL"), 0);
    std::string sunMacros;
    sun.AppendClassMacros(sunMacros);
    EXPECT_EQ(sunMacros, "LIGHT_DIRECTIONAL ");

    EXPECT_EQ(generic.textureUniformCount, 2u);
    EXPECT_EQ(GLShader_lightMapping().textureUniformCount, 12u);
    // Three surface maps, five shadow maps, five shadow clip maps and the height map.
    EXPECT_EQ(sun.textureUniformCount, 14u);
    EXPECT_EQ(GLShader_liquid().textureUniformCount, 7u);
    // One more than liquid, because the material variant also registers u_LightTiles.
    EXPECT_EQ(GLShader_liquidMaterial().textureUniformCount, 8u);
    EXPECT_EQ(GLShader_cull().textureUniformCount, 0u);
    // Its depth texture is given a unit by name but is not among the registered uniforms, so it
    // does not count.
    EXPECT_EQ(GLShader_depthReduction().textureUniformCount, 0u);
    EXPECT_EQ(GLShader_lightMapping().compileMacros.size(), 10u);
    // One fewer than lightMapping: USE_VERTEX_SKINNING is the macro that is left out.
    EXPECT_EQ(GLShader_lightMappingMaterial().compileMacros.size(), 9u);
    EXPECT_EQ(generic2D.compileMacros.size(), 1u);
}

// Collects the notes that the destructors below leave. It has to live outside the objects, as it
// is read after they are gone.
std::vector<std::string>& Released()
{
    static std::vector<std::string> released;
    return released;
}

// A uniform part that notes, as it goes, its name and what its program part still holds.
template <int N>
class NotingUniform : public GLUniform1f {
public:
    // N makes two distinct base classes out of one template, since a class cannot name the same
    // direct base twice, and it also picks the uniform's name.
    explicit NotingUniform(GLShader* shader)
        : GLUniform1f(shader, N == 1 ? "u_First" : "u_Second", false)
    {
    }
    // The body runs before the base classes are destroyed, so this part's own name is still there.
    // Reading shader->name is the point of the test: it is valid only while the program part is
    // still alive.
    ~NotingUniform() override { Released().push_back(name + " of " + shader->name); }
};

// GLShader comes first in the base list, so it is constructed before the uniforms that take a
// pointer to it and destroyed after them. The long name does not fit a string's inline buffer, so
// a read after destruction would touch freed heap memory. Stages::Vertex here means the enum
// inside GLShader, which class scope finds before the file's own Stages.
class NotingProgram : public GLShader, public NotingUniform<1>, public NotingUniform<2> {
public:
    // Bases are constructed in the order of the base list, whatever order the initialisers are
    // written in; the two agree here.
    NotingProgram()
        : GLShader(
            "aProgramWithANameLongerThanAnyInlineString", "generic", false, static_cast<uint32_t>(Stages::Vertex), 1)
        , NotingUniform<1>(this)
        , NotingUniform<2>(this)
    {
    }
};

// The parts go in reverse order, the program part last: each part may still read it.
TEST(GLSLProgramCatalogue, DestructionReleasesThePartsInReverseOrder)
{
    // The list is static, so notes from an earlier run of this test in the same process, as with
    // gtest's repeat option, must not remain.
    Released().clear();
    // Deleted through the program part, as the program list deletes.
    std::unique_ptr<GLShader> program = std::make_unique<NotingProgram>();
    // Deleting through the base pointer reaches the full object by the virtual destructor, which
    // then releases the bases from last to first: the second uniform, the first, then GLShader.
    program.reset();
    // Two entries show that both parts were destroyed once, their order shows the sequence, and
    // the intact program name in each shows that GLShader was still whole at that time.
    EXPECT_EQ(Released(),
        (std::vector<std::string> {"u_Second of aProgramWithANameLongerThanAnyInlineString",
            "u_First of aProgramWithANameLongerThanAnyInlineString"}));
}

} // namespace
