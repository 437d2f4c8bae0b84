/*
 * Defines the renderer's shader program classes. Each constructor gives GLShader a program name, a
 * source name, a flag, a stage mask and a number, then passes this to the uniforms, deform stage
 * and compile macros which that program uses. Classes that share a source name are told apart by
 * AppendClassMacros, by the flag or by the parts they take. SetSamplerUnits points the samplers of
 * one program record at fixed texture units, and needs that program to be linked and current. The
 * global pointers at the end give access to one instance per class and own nothing.
 */
#include "engine/renderer/program/GLSLProgramClasses.h"

#include <GL/glew.h>

#include <initializer_list>

#include "engine/sys/GLimp.h"

namespace {

// Both stages in one mask. The casts turn the enumerators into plain integers for the OR, which
// gives a usable mask only while each enumerator is a distinct bit.
constexpr uint32_t kVertexFragment
    = static_cast<uint32_t>(GLShader::Stages::Vertex) | static_cast<uint32_t>(GLShader::Stages::Fragment);
// Kept apart from the vertex and fragment mask because GL refuses to link a compute shader into a
// program together with any other stage.
constexpr uint32_t kCompute = static_cast<uint32_t>(GLShader::Stages::Compute);

// One row of a sampler table. The rows are built in place from braces at each call, so a unit is
// changed by editing the table of the program concerned and the matching texture binding together.
struct SamplerUnit {
    // Borrowed, not copied; the callers pass string literals, which live as long as the program.
    // The spelling has to match the GLSL source exactly, since a misspelt name gives location -1
    // and is dropped without an error, leaving that sampler on its default unit 0.
    const char* name;
    // Zero-based index, not a GL_TEXTURE enum: 3 here means the texture bound after
    // glActiveTexture(GL_TEXTURE0 + 3).
    GLint unit;
};

// By name rather than by uniform slot: some samplers are no uniform of the program, and GL
// ignores a name the permutation does not declare (location -1).
void SetUnits(const shaderProgram_t& record, std::initializer_list<SamplerUnit> units)
{
    // The lookup names record.program, but glUniform1i writes to whichever program is current, so
    // the two have to be the same or the units land in the wrong program. GL keeps the values in
    // the program object until it is linked again, so they need setting once per link and not per
    // draw. The list points at a temporary array that ends with the calling statement and must not
    // be stored.
    for (const SamplerUnit& entry : units)
        glUniform1i(glGetUniformLocation(record.program, entry.name), entry.unit);
}

// Without uniform buffers the light list is a texture in the sources.
void SetLightsUnit(const shaderProgram_t& record, GLint unit)
{
    // With uniform buffers there is no light sampler to point at a unit, so nothing is done and
    // the unit passed in stays free. The answer must agree with the one used when the sources were
    // compiled, as it decides how u_Lights is declared.
    if (!GLimp_Config2().hasUniformBufferObject)
        glUniform1i(glGetUniformLocation(record.program, "u_Lights"), unit);
}

} // namespace

// Built from the source name "generic", like GLShader_generic, but registered under its own name.
// Each part receives a pointer to an object still under construction, so it cannot rely on parts
// that are built later. The order of construction follows the class declaration, not the order
// written here.
GLShader_generic2D::GLShader_generic2D()
    : GLShader("generic2D", "generic", false, kVertexFragment, 7)
    , u_ColorMap(this)
    , u_DepthMap(this)
    , u_TextureMatrix(this)
    , u_AlphaThreshold(this)
    , u_ModelMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_ColorModulate(this)
    , u_Color(this)
    , u_DepthScale(this)
    , GLDeformStage(this)
    , GLCompileMacro_USE_DEPTH_FADE(this)
{
}

// Sets this class apart from GLShader_generic, which is built from the same source name and adds
// no class macro. Without it the two would differ only in their uniforms and compile macros.
void GLShader_generic2D::AppendClassMacros(std::string& text) const
{
    // Appends, so text already collected stays. The trailing space separates this name from
    // whatever follows: "A " becomes "A GENERIC_2D ", and the next name can be added directly.
    text += "GENERIC_2D ";
}

// A variant compiled without u_DepthMap skips the second entry through location -1, so one table
// serves all variants of the program.
void GLShader_generic2D::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_ColorMap", 0}, {"u_DepthMap", 1}});
}

// Uniforms and macros come in pairs here and in the classes below: u_Bones goes with
// USE_VERTEX_SKINNING, u_VertexInterpolation with USE_VERTEX_ANIMATION, and u_DepthScale with
// USE_DEPTH_FADE. When one half of a pair is added or removed, check the other.
GLShader_generic::GLShader_generic()
    : GLShader("generic", "generic", false, kVertexFragment, 7)
    , u_ColorMap(this)
    , u_DepthMap(this)
    , u_TextureMatrix(this)
    , u_ViewOrigin(this)
    , u_ViewUp(this)
    , u_AlphaThreshold(this)
    , u_ModelMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_InverseLightFactor(this)
    , u_ColorModulate(this)
    , u_Color(this)
    , u_Bones(this)
    , u_VertexInterpolation(this)
    , u_DepthScale(this)
    , GLDeformStage(this)
    , GLCompileMacro_USE_VERTEX_SKINNING(this)
    , GLCompileMacro_USE_VERTEX_ANIMATION(this)
    , GLCompileMacro_USE_TCGEN_ENVIRONMENT(this)
    , GLCompileMacro_USE_TCGEN_LIGHTMAP(this)
    , GLCompileMacro_USE_DEPTH_FADE(this)
{
}

// Same units as generic2D and genericMaterial, so code that binds the colour and depth textures
// can treat the three programs alike.
void GLShader_generic::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_ColorMap", 0}, {"u_DepthMap", 1}});
}

// The surface program with the largest choice of compile macros among the classes here. Each
// independent on/off macro can double the number of variants, so adding one may cost far more
// compile work than adding a uniform.
GLShader_lightMapping::GLShader_lightMapping()
    : GLShader("lightMapping", "lightMapping", false, kVertexFragment, 15)
    , u_DiffuseMap(this)
    , u_NormalMap(this)
    , u_HeightMap(this)
    , u_MaterialMap(this)
    , u_LightMap(this)
    , u_DeluxeMap(this)
    , u_GlowMap(this)
    , u_EnvironmentMap0(this)
    , u_EnvironmentMap1(this)
    , u_LightGrid1(this)
    , u_LightGrid2(this)
    , u_LightTiles(this)
    , u_TextureMatrix(this)
    , u_SpecularExponent(this)
    , u_ColorModulate(this)
    , u_Color(this)
    , u_AlphaThreshold(this)
    , u_ViewOrigin(this)
    , u_ModelMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_InverseLightFactor(this)
    , u_Bones(this)
    , u_VertexInterpolation(this)
    , u_ReliefDepthScale(this)
    , u_ReliefOffsetBias(this)
    , u_NormalScale(this)
    , u_EnvironmentInterpolation(this)
    , u_LightGridOrigin(this)
    , u_LightGridScale(this)
    , u_numLights(this)
    , u_Lights(this)
    , GLDeformStage(this)
    , GLCompileMacro_USE_BSP_SURFACE(this)
    , GLCompileMacro_USE_VERTEX_SKINNING(this)
    , GLCompileMacro_USE_VERTEX_ANIMATION(this)
    , GLCompileMacro_USE_DELUXE_MAPPING(this)
    , GLCompileMacro_USE_GRID_LIGHTING(this)
    , GLCompileMacro_USE_GRID_DELUXE_MAPPING(this)
    , GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP(this)
    , GLCompileMacro_USE_RELIEF_MAPPING(this)
    , GLCompileMacro_USE_REFLECTIVE_SPECULAR(this)
    , GLCompileMacro_USE_PHYSICAL_MAPPING(this)
{
}

void GLShader_lightMapping::SetSamplerUnits(shaderProgram_t& record) const
{
    // Units 4 and 5 are each listed twice: the light map shares 4 with the first light grid
    // texture, and the deluxe map shares 5 with the second. Only one texture per target can be
    // bound to a unit, and GL rejects a draw where active samplers of different types use the same
    // unit, so a variant must not sample both of a pair with differing types.
    SetUnits(record,
        {{"u_DiffuseMap", 0}, {"u_NormalMap", 1}, {"u_HeightMap", 2}, {"u_MaterialMap", 3}, {"u_LightMap", 4},
            {"u_LightGrid1", 4}, {"u_DeluxeMap", 5}, {"u_LightGrid2", 5}, {"u_GlowMap", 6}, {"u_EnvironmentMap0", 7},
            {"u_EnvironmentMap1", 8}, {"u_LightTiles", 9}});
    // Takes 10, the first unit after the table above, which ends at 9. A new sampler in the table
    // has to avoid 10 as well, or it would clash with the light list when uniform buffers are not
    // available.
    SetLightsUnit(record, 10);
}

// Counterpart of GLShader_generic with the flag set to true. It takes neither u_Bones nor the
// skinning macro, which holds for every class here that passes true, and adds u_ShowTris and
// u_MaterialColour.
GLShader_genericMaterial::GLShader_genericMaterial()
    : GLShader("genericMaterial", "generic", true, kVertexFragment, 7)
    , u_ColorMap(this)
    , u_DepthMap(this)
    , u_TextureMatrix(this)
    , u_ViewOrigin(this)
    , u_ViewUp(this)
    , u_AlphaThreshold(this)
    , u_ModelMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_InverseLightFactor(this)
    , u_ColorModulate(this)
    , u_Color(this)
    , u_VertexInterpolation(this)
    , u_DepthScale(this)
    , u_ShowTris(this)
    , u_MaterialColour(this)
    , GLDeformStage(this)
    , GLCompileMacro_USE_VERTEX_ANIMATION(this)
    , GLCompileMacro_USE_TCGEN_ENVIRONMENT(this)
    , GLCompileMacro_USE_TCGEN_LIGHTMAP(this)
    , GLCompileMacro_USE_DEPTH_FADE(this)
{
}

void GLShader_genericMaterial::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_ColorMap", 0}, {"u_DepthMap", 1}});
}

// Uses the lightMapping sources with the flag set to true. Compared with GLShader_lightMapping it
// drops u_Bones and the skinning macro and gains u_ShowTris and u_MaterialColour, so a uniform
// added to the shared sources usually has to be listed in both constructors.
GLShader_lightMappingMaterial::GLShader_lightMappingMaterial()
    : GLShader("lightMappingMaterial", "lightMapping", true, kVertexFragment, 15)
    , u_DiffuseMap(this)
    , u_NormalMap(this)
    , u_HeightMap(this)
    , u_MaterialMap(this)
    , u_LightMap(this)
    , u_DeluxeMap(this)
    , u_GlowMap(this)
    , u_EnvironmentMap0(this)
    , u_EnvironmentMap1(this)
    , u_LightGrid1(this)
    , u_LightGrid2(this)
    , u_LightTiles(this)
    , u_TextureMatrix(this)
    , u_SpecularExponent(this)
    , u_ColorModulate(this)
    , u_Color(this)
    , u_AlphaThreshold(this)
    , u_ViewOrigin(this)
    , u_ModelMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_InverseLightFactor(this)
    , u_VertexInterpolation(this)
    , u_ReliefDepthScale(this)
    , u_ReliefOffsetBias(this)
    , u_NormalScale(this)
    , u_EnvironmentInterpolation(this)
    , u_LightGridOrigin(this)
    , u_LightGridScale(this)
    , u_numLights(this)
    , u_Lights(this)
    , u_ShowTris(this)
    , u_MaterialColour(this)
    , GLDeformStage(this)
    , GLCompileMacro_USE_BSP_SURFACE(this)
    , GLCompileMacro_USE_VERTEX_ANIMATION(this)
    , GLCompileMacro_USE_DELUXE_MAPPING(this)
    , GLCompileMacro_USE_GRID_LIGHTING(this)
    , GLCompileMacro_USE_GRID_DELUXE_MAPPING(this)
    , GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP(this)
    , GLCompileMacro_USE_RELIEF_MAPPING(this)
    , GLCompileMacro_USE_REFLECTIVE_SPECULAR(this)
    , GLCompileMacro_USE_PHYSICAL_MAPPING(this)
{
}

void GLShader_lightMappingMaterial::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record,
        {{"u_DiffuseMap", 0}, {"u_NormalMap", 1}, {"u_HeightMap", 2}, {"u_MaterialMap", 3}, {"u_LightMap", 4},
            {"u_DeluxeMap", 5}, {"u_GlowMap", 6}, {"u_EnvironmentMap0", 7}, {"u_EnvironmentMap1", 8},
            {"u_LightTiles", 9}});
    // The same unit as in lightMapping, so the light list texture can stay bound when switching
    // between the two programs.
    SetLightsUnit(record, 10);
}

// Compute program that takes a single uniform and no compile macros.
GLShader_clearSurfaces::GLShader_clearSurfaces()
    : GLShader("clearSurfaces", "clearSurfaces", false, kCompute, 1)
    , u_Frame(this)
{
}

// Shares u_Frame, u_ViewID and u_SurfaceCommandsOffset with GLShader_cull by name only. GL stores
// uniform values per program, so a value set on one has to be set on the other too.
GLShader_processSurfaces::GLShader_processSurfaces()
    : GLShader("processSurfaces", "processSurfaces", false, kCompute, 1)
    , u_Frame(this)
    , u_ViewID(this)
    , u_SurfaceCommandsOffset(this)
{
}

// Takes the view size and u_InitialDepthLevel as uniforms, and unlike the other compute classes
// here it also has a sampler table.
GLShader_depthReduction::GLShader_depthReduction()
    : GLShader("depthReduction", "depthReduction", false, kCompute, 1)
    , u_ViewWidth(this)
    , u_ViewHeight(this)
    , u_InitialDepthLevel(this)
{
}

void GLShader_depthReduction::SetSamplerUnits(shaderProgram_t& record) const
{
    // The sampler is not among the parts passed this in the constructor, so the lookup by name is
    // the only thing here that ties it to unit 0.
    SetUnits(record, {{"depthTextureInitial", 0}});
}

// The frustum and occlusion tests have their own uniforms, u_UseFrustumCulling and
// u_UseOcclusionCulling, and not compile macros. They can therefore be switched between dispatches
// without compiling another variant.
GLShader_cull::GLShader_cull()
    : GLShader("cull", "cull", false, kCompute, 1)
    , u_Frame(this)
    , u_ViewID(this)
    , u_TotalDrawSurfs(this)
    , u_SurfaceCommandsOffset(this)
    , u_Frustum(this)
    , u_UseFrustumCulling(this)
    , u_UseOcclusionCulling(this)
    , u_CameraPosition(this)
    , u_ModelViewMatrix(this)
    , u_FirstPortalGroup(this)
    , u_TotalPortals(this)
    , u_ViewWidth(this)
    , u_ViewHeight(this)
    , u_P00(this)
    , u_P11(this)
{
}

// One of three classes built from the "forwardLighting" sources. This one has a single numbered
// shadow map and clip map and needs u_ShadowMatrix, which the omni class does not take.
GLShader_forwardLighting_projXYZ::GLShader_forwardLighting_projXYZ()
    : GLShader("forwardLighting_projXYZ", "forwardLighting", false, kVertexFragment, 7)
    , u_DiffuseMap(this)
    , u_NormalMap(this)
    , u_MaterialMap(this)
    , u_AttenuationMapXY(this)
    , u_AttenuationMapZ(this)
    , u_ShadowMap0(this)
    , u_ShadowClipMap0(this)
    , u_RandomMap(this)
    , u_HeightMap(this)
    , u_TextureMatrix(this)
    , u_SpecularExponent(this)
    , u_AlphaThreshold(this)
    , u_ColorModulate(this)
    , u_Color(this)
    , u_ViewOrigin(this)
    , u_LightOrigin(this)
    , u_LightColor(this)
    , u_InverseLightFactor(this)
    , u_LightRadius(this)
    , u_LightScale(this)
    , u_LightAttenuationMatrix(this)
    , u_ShadowTexelSize(this)
    , u_ShadowBlur(this)
    , u_ShadowMatrix(this)
    , u_ModelMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_Bones(this)
    , u_VertexInterpolation(this)
    , u_ReliefDepthScale(this)
    , u_ReliefOffsetBias(this)
    , u_NormalScale(this)
    , GLDeformStage(this)
    , GLCompileMacro_USE_VERTEX_SKINNING(this)
    , GLCompileMacro_USE_VERTEX_ANIMATION(this)
    , GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP(this)
    , GLCompileMacro_USE_RELIEF_MAPPING(this)
    , GLCompileMacro_USE_SHADOWING(this)
{
}

// Selects the projected-light path in the shared sources. The directional class appends a
// different name and the omni class appends none, so the absence of both macros is what marks an
// omni light.
void GLShader_forwardLighting_projXYZ::AppendClassMacros(std::string& text) const
{
    text += "LIGHT_PROJ ";
}

void GLShader_forwardLighting_projXYZ::SetSamplerUnits(shaderProgram_t& record) const
{
    // Units 0 to 7 are used without a gap and the height map sits at 15. That number is set by the
    // directional class, whose shadow textures run up to 14, and keeping it the same here gives
    // all three light programs one height map unit.
    SetUnits(record,
        {{"u_DiffuseMap", 0}, {"u_NormalMap", 1}, {"u_MaterialMap", 2}, {"u_AttenuationMapXY", 3},
            {"u_AttenuationMapZ", 4}, {"u_ShadowMap0", 5}, {"u_RandomMap", 6}, {"u_ShadowClipMap0", 7},
            {"u_HeightMap", 15}});
}

// Takes the unnumbered u_ShadowMap and u_ShadowClipMap where the projected class takes
// u_ShadowMap0 and u_ShadowClipMap0. Code that sets uniforms by class cannot treat the two as
// interchangeable, although most of the other parts are the same.
GLShader_forwardLighting_omniXYZ::GLShader_forwardLighting_omniXYZ()
    : GLShader("forwardLighting_omniXYZ", "forwardLighting", false, kVertexFragment, 7)
    , u_DiffuseMap(this)
    , u_NormalMap(this)
    , u_MaterialMap(this)
    , u_AttenuationMapXY(this)
    , u_AttenuationMapZ(this)
    , u_ShadowMap(this)
    , u_ShadowClipMap(this)
    , u_RandomMap(this)
    , u_HeightMap(this)
    , u_TextureMatrix(this)
    , u_SpecularExponent(this)
    , u_AlphaThreshold(this)
    , u_ColorModulate(this)
    , u_Color(this)
    , u_ViewOrigin(this)
    , u_LightOrigin(this)
    , u_LightColor(this)
    , u_InverseLightFactor(this)
    , u_LightRadius(this)
    , u_LightScale(this)
    , u_LightAttenuationMatrix(this)
    , u_ShadowTexelSize(this)
    , u_ShadowBlur(this)
    , u_ModelMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_Bones(this)
    , u_VertexInterpolation(this)
    , u_ReliefDepthScale(this)
    , u_ReliefOffsetBias(this)
    , u_NormalScale(this)
    , GLDeformStage(this)
    , GLCompileMacro_USE_VERTEX_SKINNING(this)
    , GLCompileMacro_USE_VERTEX_ANIMATION(this)
    , GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP(this)
    , GLCompileMacro_USE_RELIEF_MAPPING(this)
    , GLCompileMacro_USE_SHADOWING(this)
{
}

void GLShader_forwardLighting_omniXYZ::SetSamplerUnits(shaderProgram_t& record) const
{
    // Matches the projected class unit for unit, with only the two shadow sampler names changed,
    // so both light types can share their texture binding order.
    SetUnits(record,
        {{"u_DiffuseMap", 0}, {"u_NormalMap", 1}, {"u_MaterialMap", 2}, {"u_AttenuationMapXY", 3},
            {"u_AttenuationMapZ", 4}, {"u_ShadowMap", 5}, {"u_RandomMap", 6}, {"u_ShadowClipMap", 7},
            {"u_HeightMap", 15}});
}

// Replaces u_LightOrigin with u_LightDir and leaves out the attenuation and random maps. In their
// place it takes five shadow maps with five clip maps, along with u_ViewMatrix and
// u_ShadowParallelSplitDistances.
GLShader_forwardLighting_directionalSun::GLShader_forwardLighting_directionalSun()
    : GLShader("forwardLighting_directionalSun", "forwardLighting", false, kVertexFragment, 7)
    , u_DiffuseMap(this)
    , u_NormalMap(this)
    , u_MaterialMap(this)
    , u_ShadowMap0(this)
    , u_ShadowMap1(this)
    , u_ShadowMap2(this)
    , u_ShadowMap3(this)
    , u_ShadowMap4(this)
    , u_ShadowClipMap0(this)
    , u_ShadowClipMap1(this)
    , u_ShadowClipMap2(this)
    , u_ShadowClipMap3(this)
    , u_ShadowClipMap4(this)
    , u_HeightMap(this)
    , u_TextureMatrix(this)
    , u_SpecularExponent(this)
    , u_AlphaThreshold(this)
    , u_ColorModulate(this)
    , u_Color(this)
    , u_ViewOrigin(this)
    , u_LightDir(this)
    , u_LightColor(this)
    , u_InverseLightFactor(this)
    , u_LightRadius(this)
    , u_LightScale(this)
    , u_LightAttenuationMatrix(this)
    , u_ShadowTexelSize(this)
    , u_ShadowBlur(this)
    , u_ShadowMatrix(this)
    , u_ShadowParallelSplitDistances(this)
    , u_ModelMatrix(this)
    , u_ViewMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_Bones(this)
    , u_VertexInterpolation(this)
    , u_ReliefDepthScale(this)
    , u_ReliefOffsetBias(this)
    , u_NormalScale(this)
    , GLDeformStage(this)
    , GLCompileMacro_USE_VERTEX_SKINNING(this)
    , GLCompileMacro_USE_VERTEX_ANIMATION(this)
    , GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP(this)
    , GLCompileMacro_USE_RELIEF_MAPPING(this)
    , GLCompileMacro_USE_SHADOWING(this)
{
}

// Fixed for the whole class, so every variant carries it. GLShader_shadowFill instead takes
// LIGHT_DIRECTIONAL as a compile macro part, because there one class covers both cases.
void GLShader_forwardLighting_directionalSun::AppendClassMacros(std::string& text) const
{
    text += "LIGHT_DIRECTIONAL ";
}

void GLShader_forwardLighting_directionalSun::SetSamplerUnits(shaderProgram_t& record) const
{
    // Shadow map i uses unit 5 + i and its clip map 10 + i, so i = 2 gives units 7 and 12. Units 3
    // and 4, which hold attenuation maps in the other two light programs, stay unused. The table
    // ends at 15, the last of the 16 fragment texture units that GL 3 guarantees, so there is no
    // room for a sixth pair. Unit 7 holds a clip map in the other two programs and must be rebound
    // on a switch.
    SetUnits(record,
        {{"u_DiffuseMap", 0}, {"u_NormalMap", 1}, {"u_MaterialMap", 2}, {"u_ShadowMap0", 5}, {"u_ShadowMap1", 6},
            {"u_ShadowMap2", 7}, {"u_ShadowMap3", 8}, {"u_ShadowMap4", 9}, {"u_ShadowClipMap0", 10},
            {"u_ShadowClipMap1", 11}, {"u_ShadowClipMap2", 12}, {"u_ShadowClipMap3", 13}, {"u_ShadowClipMap4", 14},
            {"u_HeightMap", 15}});
}

// Takes u_zFar, which GLShader_depthtile2 does not. The two have separate source names, so they
// share no code through macros.
GLShader_depthtile1::GLShader_depthtile1()
    : GLShader("depthtile1", "depthtile1", false, kVertexFragment, 1)
    , u_DepthMap(this)
    , u_ModelViewProjectionMatrix(this)
    , u_zFar(this)
{
}

void GLShader_depthtile1::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_DepthMap", 0}});
}

// Reads its input from u_DepthMap on unit 0, as depthtile1 does, so whatever is bound there
// decides what this pass reads.
GLShader_depthtile2::GLShader_depthtile2()
    : GLShader("depthtile2", "depthtile2", false, kVertexFragment, 1)
    , u_DepthMap(this)
    , u_ModelViewProjectionMatrix(this)
{
}

void GLShader_depthtile2::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_DepthMap", 0}});
}

// Lists u_Lights among its uniforms whichever way the light list is supplied; SetLightsUnit
// decides whether it also needs a texture unit.
GLShader_lighttile::GLShader_lighttile()
    : GLShader("lighttile", "lighttile", false, kVertexFragment, 3)
    , u_DepthMap(this)
    , u_Lights(this)
    , u_numLights(this)
    , u_lightLayer(this)
    , u_ModelMatrix(this)
    , u_zFar(this)
{
}

void GLShader_lighttile::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_DepthMap", 0}});
    // Unit 1 follows the depth map at 0. This differs from the 10 used by the light mapping
    // programs, so the light list texture has to be bound again for this pass.
    SetLightsUnit(record, 1);
}

// The program name and source name differ here: it is registered as "reflection" but built from
// "reflection_CB". Renaming one does not rename the other.
GLShader_reflection::GLShader_reflection()
    : GLShader("reflection", "reflection_CB", false, kVertexFragment, 7)
    , u_ColorMapCube(this)
    , u_NormalMap(this)
    , u_HeightMap(this)
    , u_TextureMatrix(this)
    , u_ViewOrigin(this)
    , u_ModelMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_Bones(this)
    , u_ReliefDepthScale(this)
    , u_ReliefOffsetBias(this)
    , u_NormalScale(this)
    , u_VertexInterpolation(this)
    , u_CameraPosition(this)
    , u_InverseLightFactor(this)
    , GLDeformStage(this)
    , GLCompileMacro_USE_VERTEX_SKINNING(this)
    , GLCompileMacro_USE_VERTEX_ANIMATION(this)
    , GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP(this)
    , GLCompileMacro_USE_RELIEF_MAPPING(this)
{
}

void GLShader_reflection::SetSamplerUnits(shaderProgram_t& record) const
{
    // The height map is at 15 as in the forward lighting programs, not at 2 as in lightMapping.
    // Units are chosen per program, so the binding code has to follow the table of the program in
    // use.
    SetUnits(record, {{"u_ColorMapCube", 0}, {"u_NormalMap", 1}, {"u_HeightMap", 15}});
}

// Same source name as GLShader_reflection with the flag set to true, and the same parts except for
// u_Bones and the skinning macro.
GLShader_reflectionMaterial::GLShader_reflectionMaterial()
    : GLShader("reflectionMaterial", "reflection_CB", true, kVertexFragment, 7)
    , u_ColorMapCube(this)
    , u_NormalMap(this)
    , u_HeightMap(this)
    , u_TextureMatrix(this)
    , u_ViewOrigin(this)
    , u_ModelMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_ReliefDepthScale(this)
    , u_ReliefOffsetBias(this)
    , u_NormalScale(this)
    , u_VertexInterpolation(this)
    , u_CameraPosition(this)
    , u_InverseLightFactor(this)
    , GLDeformStage(this)
    , GLCompileMacro_USE_VERTEX_ANIMATION(this)
    , GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP(this)
    , GLCompileMacro_USE_RELIEF_MAPPING(this)
{
}

void GLShader_reflectionMaterial::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_ColorMapCube", 0}, {"u_NormalMap", 1}, {"u_HeightMap", 15}});
}

// u_UseCloudMap is a uniform and not a compile macro, so a sky with clouds and one without run the
// same compiled program.
GLShader_skybox::GLShader_skybox()
    : GLShader("skybox", "skybox", false, kVertexFragment, 1)
    , u_ColorMapCube(this)
    , u_CloudMap(this)
    , u_TextureMatrix(this)
    , u_ViewOrigin(this)
    , u_CloudHeight(this)
    , u_UseCloudMap(this)
    , u_AlphaThreshold(this)
    , u_ModelMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_InverseLightFactor(this)
{
}

void GLShader_skybox::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_ColorMapCube", 0}, {"u_CloudMap", 1}});
}

// Takes exactly the uniforms of GLShader_skybox; only the program name and the flag differ. A
// uniform added to the "skybox" sources belongs in both lists.
GLShader_skyboxMaterial::GLShader_skyboxMaterial()
    : GLShader("skyboxMaterial", "skybox", true, kVertexFragment, 1)
    , u_ColorMapCube(this)
    , u_CloudMap(this)
    , u_TextureMatrix(this)
    , u_ViewOrigin(this)
    , u_CloudHeight(this)
    , u_UseCloudMap(this)
    , u_AlphaThreshold(this)
    , u_ModelMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_InverseLightFactor(this)
{
}

void GLShader_skyboxMaterial::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_ColorMapCube", 0}, {"u_CloudMap", 1}});
}

// The fog is described by two vectors and u_FogEyeT, and the class supports deforms, skinning and
// vertex animation, so fog can be drawn over the same moving surfaces it covers.
GLShader_fogBrume3::GLShader_fogBrume3()
    : GLShader("fogBrume3", "fogBrume3", false, kVertexFragment, 5)
    , u_ColorMap(this)
    , u_ModelMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_InverseLightFactor(this)
    , u_Color(this)
    , u_Bones(this)
    , u_VertexInterpolation(this)
    , u_FogDistanceVector(this)
    , u_FogDepthVector(this)
    , u_FogEyeT(this)
    , GLDeformStage(this)
    , GLCompileMacro_USE_VERTEX_SKINNING(this)
    , GLCompileMacro_USE_VERTEX_ANIMATION(this)
{
}

void GLShader_fogBrume3::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_ColorMap", 0}});
}

// Counterpart of GLShader_fogBrume3 with the flag set to true, again without u_Bones and skinning.
GLShader_fogBrume3Material::GLShader_fogBrume3Material()
    : GLShader("fogBrume3Material", "fogBrume3", true, kVertexFragment, 5)
    , u_ColorMap(this)
    , u_ModelMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_InverseLightFactor(this)
    , u_Color(this)
    , u_VertexInterpolation(this)
    , u_FogDistanceVector(this)
    , u_FogDepthVector(this)
    , u_FogEyeT(this)
    , GLDeformStage(this)
    , GLCompileMacro_USE_VERTEX_ANIMATION(this)
{
}

void GLShader_fogBrume3Material::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_ColorMap", 0}});
}

// Unlike fogBrume3 it takes a depth map and u_UnprojectMatrix, and no deform stage or compile
// macros of its own.
GLShader_fogGlobal::GLShader_fogGlobal()
    : GLShader("fogGlobal", "fogGlobal", false, kVertexFragment, 1)
    , u_ColorMap(this)
    , u_DepthMap(this)
    , u_ViewOrigin(this)
    , u_ViewMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_UnprojectMatrix(this)
    , u_InverseLightFactor(this)
    , u_Color(this)
    , u_FogDistanceVector(this)
    , u_FogDepthVector(this)
{
}

void GLShader_fogGlobal::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_ColorMap", 0}, {"u_DepthMap", 1}});
}

GLShader_heatHaze::GLShader_heatHaze()
    : GLShader("heatHaze", "heatHaze", false, kVertexFragment, 7)
    , u_CurrentMap(this)
    , u_NormalMap(this)
    , u_HeightMap(this)
    , u_TextureMatrix(this)
    , u_ViewOrigin(this)
    , u_ViewUp(this)
    , u_DeformMagnitude(this)
    , u_ModelMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_ModelViewMatrixTranspose(this)
    , u_ProjectionMatrixTranspose(this)
    , u_ColorModulate(this)
    , u_Color(this)
    , u_Bones(this)
    , u_NormalScale(this)
    , u_VertexInterpolation(this)
    , GLDeformStage(this)
    , GLCompileMacro_USE_VERTEX_SKINNING(this)
    , GLCompileMacro_USE_VERTEX_ANIMATION(this)
{
}

void GLShader_heatHaze::SetSamplerUnits(shaderProgram_t& record) const
{
    // The normal map takes unit 0 and the current image unit 1, the reverse of what one may expect
    // from programs such as screen, where u_CurrentMap is at 0. Swapping the bindings gives no GL
    // error, only a wrong picture.
    SetUnits(record, {{"u_NormalMap", 0}, {"u_CurrentMap", 1}, {"u_HeightMap", 15}});
}

// Built from the heatHaze sources with the flag set to true. Its sampler table equals that of
// GLShader_heatHaze, so the binding order carries over.
GLShader_heatHazeMaterial::GLShader_heatHazeMaterial()
    : GLShader("heatHazeMaterial", "heatHaze", true, kVertexFragment, 7)
    , u_CurrentMap(this)
    , u_NormalMap(this)
    , u_HeightMap(this)
    , u_TextureMatrix(this)
    , u_ViewOrigin(this)
    , u_ViewUp(this)
    , u_DeformMagnitude(this)
    , u_ModelMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_ModelViewMatrixTranspose(this)
    , u_ProjectionMatrixTranspose(this)
    , u_ColorModulate(this)
    , u_Color(this)
    , u_NormalScale(this)
    , u_VertexInterpolation(this)
    , GLDeformStage(this)
    , GLCompileMacro_USE_VERTEX_ANIMATION(this)
{
}

void GLShader_heatHazeMaterial::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_NormalMap", 0}, {"u_CurrentMap", 1}, {"u_HeightMap", 15}});
}

// Minimal pass with one texture and one matrix, and therefore nothing to vary at compile time.
GLShader_screen::GLShader_screen()
    : GLShader("screen", "screen", false, kVertexFragment, 1)
    , u_CurrentMap(this)
    , u_ModelViewProjectionMatrix(this)
{
}

void GLShader_screen::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_CurrentMap", 0}});
}

// Same two uniforms and sources as GLShader_screen; the separate name and the flag are all that
// make it a program of its own.
GLShader_screenMaterial::GLShader_screenMaterial()
    : GLShader("screenMaterial", "screen", true, kVertexFragment, 1)
    , u_CurrentMap(this)
    , u_ModelViewProjectionMatrix(this)
{
}

void GLShader_screenMaterial::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_CurrentMap", 0}});
}

GLShader_contrast::GLShader_contrast()
    : GLShader("contrast", "contrast", false, kVertexFragment, 1)
    , u_ColorMap(this)
    , u_ModelViewProjectionMatrix(this)
    , u_InverseLightFactor(this)
{
}

void GLShader_contrast::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_ColorMap", 0}});
}

// Takes u_ModelViewMatrix besides the combined matrix and receives the range already inverted in
// u_InversePortalRange, so a caller has to pass the reciprocal: a range of 200 is given as 0.005.
GLShader_portal::GLShader_portal()
    : GLShader("portal", "portal", false, kVertexFragment, 1)
    , u_CurrentMap(this)
    , u_ModelViewMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_InversePortalRange(this)
{
}

void GLShader_portal::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_CurrentMap", 0}});
}

GLShader_cameraEffects::GLShader_cameraEffects()
    : GLShader("cameraEffects", "cameraEffects", false, kVertexFragment, 3)
    , u_ColorMap3D(this)
    , u_CurrentMap(this)
    , u_ColorModulate(this)
    , u_TextureMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_LightFactor(this)
    , u_DeformMagnitude(this)
    , u_InverseGamma(this)
{
}

void GLShader_cameraEffects::SetSamplerUnits(shaderProgram_t& record) const
{
    // Units 1 and 2 are skipped, so the 3D colour map must be bound at 3 and not at the next free
    // unit after 0.
    SetUnits(record, {{"u_CurrentMap", 0}, {"u_ColorMap3D", 3}});
}

// Has the same parts as GLShader_blurY. The two passes come from separate sources and not from one
// source with a macro, so a change to the shared uniforms has to be made in both classes.
GLShader_blurX::GLShader_blurX()
    : GLShader("blurX", "blurX", false, kVertexFragment, 1)
    , u_ColorMap(this)
    , u_ModelViewProjectionMatrix(this)
    , u_DeformMagnitude(this)
    , u_TexScale(this)
{
}

void GLShader_blurX::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_ColorMap", 0}});
}

GLShader_blurY::GLShader_blurY()
    : GLShader("blurY", "blurY", false, kVertexFragment, 1)
    , u_ColorMap(this)
    , u_ModelViewProjectionMatrix(this)
    , u_DeformMagnitude(this)
    , u_TexScale(this)
{
}

void GLShader_blurY::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_ColorMap", 0}});
}

// LIGHT_DIRECTIONAL is a compile macro part here, so one class yields variants with and without
// it. The light position and radius are always listed, also for the directional variant.
GLShader_shadowFill::GLShader_shadowFill()
    : GLShader("shadowFill", "shadowFill", false, kVertexFragment, 7)
    , u_ColorMap(this)
    , u_TextureMatrix(this)
    , u_ViewOrigin(this)
    , u_AlphaThreshold(this)
    , u_LightOrigin(this)
    , u_LightRadius(this)
    , u_ModelMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_Color(this)
    , u_Bones(this)
    , u_VertexInterpolation(this)
    , GLDeformStage(this)
    , GLCompileMacro_USE_VERTEX_SKINNING(this)
    , GLCompileMacro_USE_VERTEX_ANIMATION(this)
    , GLCompileMacro_LIGHT_DIRECTIONAL(this)
{
}

void GLShader_shadowFill::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_ColorMap", 0}});
}

GLShader_debugShadowMap::GLShader_debugShadowMap()
    : GLShader("debugShadowMap", "debugShadowMap", false, kVertexFragment, 1)
    , u_CurrentMap(this)
    , u_ModelViewProjectionMatrix(this)
{
}

void GLShader_debugShadowMap::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_CurrentMap", 0}});
}

// Has no deform stage, skinning or vertex animation, only the height map and relief macros.
GLShader_liquid::GLShader_liquid()
    : GLShader("liquid", "liquid", false, kVertexFragment, 7)
    , u_CurrentMap(this)
    , u_DepthMap(this)
    , u_NormalMap(this)
    , u_PortalMap(this)
    , u_LightGrid1(this)
    , u_LightGrid2(this)
    , u_HeightMap(this)
    , u_TextureMatrix(this)
    , u_ViewOrigin(this)
    , u_RefractionIndex(this)
    , u_ModelMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_UnprojectMatrix(this)
    , u_FresnelPower(this)
    , u_FresnelScale(this)
    , u_FresnelBias(this)
    , u_ReliefDepthScale(this)
    , u_ReliefOffsetBias(this)
    , u_NormalScale(this)
    , u_FogDensity(this)
    , u_FogColor(this)
    , u_SpecularExponent(this)
    , u_LightGridOrigin(this)
    , u_LightGridScale(this)
    , GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP(this)
    , GLCompileMacro_USE_RELIEF_MAPPING(this)
{
}

void GLShader_liquid::SetSamplerUnits(shaderProgram_t& record) const
{
    // Units 4 and 5 are left out, and the light grid textures sit at 6 and 7 here but at 4 and 5
    // in lightMapping, so they need binding again on a switch between the two.
    SetUnits(record,
        {{"u_CurrentMap", 0}, {"u_PortalMap", 1}, {"u_DepthMap", 2}, {"u_NormalMap", 3}, {"u_LightGrid1", 6},
            {"u_LightGrid2", 7}, {"u_HeightMap", 15}});
}

GLShader_liquidMaterial::GLShader_liquidMaterial()
    : GLShader("liquidMaterial", "liquid", true, kVertexFragment, 7)
    , u_CurrentMap(this)
    , u_DepthMap(this)
    , u_NormalMap(this)
    , u_PortalMap(this)
    , u_LightGrid1(this)
    , u_LightGrid2(this)
    , u_HeightMap(this)
    , u_TextureMatrix(this)
    , u_ViewOrigin(this)
    , u_RefractionIndex(this)
    , u_ModelMatrix(this)
    , u_ModelViewProjectionMatrix(this)
    , u_UnprojectMatrix(this)
    , u_FresnelPower(this)
    , u_FresnelScale(this)
    , u_FresnelBias(this)
    , u_ReliefDepthScale(this)
    , u_ReliefOffsetBias(this)
    , u_NormalScale(this)
    , u_FogDensity(this)
    , u_FogColor(this)
    , u_LightTiles(this)
    , u_SpecularExponent(this)
    , u_LightGridOrigin(this)
    , u_LightGridScale(this)
    , GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP(this)
    , GLCompileMacro_USE_RELIEF_MAPPING(this)
{
}

// Repeats the units of GLShader_liquid entry for entry; keep both tables equal so that one binding
// order serves both programs.
void GLShader_liquidMaterial::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record,
        {{"u_CurrentMap", 0}, {"u_PortalMap", 1}, {"u_DepthMap", 2}, {"u_NormalMap", 3}, {"u_LightGrid1", 6},
            {"u_LightGrid2", 7}, {"u_HeightMap", 15}});
}

GLShader_motionblur::GLShader_motionblur()
    : GLShader("motionblur", "motionblur", false, kVertexFragment, 1)
    , u_ColorMap(this)
    , u_DepthMap(this)
    , u_ModelViewProjectionMatrix(this)
    , u_blurVec(this)
{
}

void GLShader_motionblur::SetSamplerUnits(shaderProgram_t& record) const
{
    // The depth map is at 1 because the colour image takes 0. In ssao, which reads depth alone, it
    // is at 0.
    SetUnits(record, {{"u_ColorMap", 0}, {"u_DepthMap", 1}});
}

GLShader_ssao::GLShader_ssao()
    : GLShader("ssao", "ssao", false, kVertexFragment, 1)
    , u_DepthMap(this)
    , u_ModelViewProjectionMatrix(this)
    , u_UnprojectionParams(this)
    , u_zFar(this)
{
}

void GLShader_ssao::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_DepthMap", 0}});
}

GLShader_fxaa::GLShader_fxaa()
    : GLShader("fxaa", "fxaa", false, kVertexFragment, 1)
    , u_ColorMap(this)
    , u_ModelViewProjectionMatrix(this)
{
}

void GLShader_fxaa::SetSamplerUnits(shaderProgram_t& record) const
{
    SetUnits(record, {{"u_ColorMap", 0}});
}

// Null until an instance is assigned, so code that may run before that has to check first.
// Constant initialisation means no shader constructor runs at program start, before a GL context
// could exist.
GLShader_generic2D* gl_generic2DShader = nullptr;
GLShader_generic* gl_genericShader = nullptr;
GLShader_lightMapping* gl_lightMappingShader = nullptr;
GLShader_genericMaterial* gl_genericMaterialShader = nullptr;
GLShader_lightMappingMaterial* gl_lightMappingMaterialShader = nullptr;
GLShader_clearSurfaces* gl_clearSurfacesShader = nullptr;
GLShader_processSurfaces* gl_processSurfacesShader = nullptr;
GLShader_depthReduction* gl_depthReductionShader = nullptr;
GLShader_cull* gl_cullShader = nullptr;
GLShader_forwardLighting_projXYZ* gl_forwardLighting_projXYZShader = nullptr;
GLShader_forwardLighting_omniXYZ* gl_forwardLighting_omniXYZShader = nullptr;
GLShader_forwardLighting_directionalSun* gl_forwardLighting_directionalSunShader = nullptr;
GLShader_depthtile1* gl_depthtile1Shader = nullptr;
GLShader_depthtile2* gl_depthtile2Shader = nullptr;
GLShader_lighttile* gl_lighttileShader = nullptr;
GLShader_reflection* gl_reflectionShader = nullptr;
GLShader_reflectionMaterial* gl_reflectionMaterialShader = nullptr;
GLShader_skybox* gl_skyboxShader = nullptr;
GLShader_skyboxMaterial* gl_skyboxMaterialShader = nullptr;
GLShader_fogBrume3* gl_fogBrume3Shader = nullptr;
GLShader_fogBrume3Material* gl_fogBrume3MaterialShader = nullptr;
GLShader_fogGlobal* gl_fogGlobalShader = nullptr;
GLShader_heatHaze* gl_heatHazeShader = nullptr;
GLShader_heatHazeMaterial* gl_heatHazeMaterialShader = nullptr;
GLShader_screen* gl_screenShader = nullptr;
GLShader_screenMaterial* gl_screenMaterialShader = nullptr;
GLShader_contrast* gl_contrastShader = nullptr;
GLShader_portal* gl_portalShader = nullptr;
GLShader_cameraEffects* gl_cameraEffectsShader = nullptr;
GLShader_blurX* gl_blurXShader = nullptr;
GLShader_blurY* gl_blurYShader = nullptr;
GLShader_shadowFill* gl_shadowFillShader = nullptr;
GLShader_debugShadowMap* gl_debugShadowMapShader = nullptr;
GLShader_liquid* gl_liquidShader = nullptr;
GLShader_liquidMaterial* gl_liquidMaterialShader = nullptr;
GLShader_motionblur* gl_motionblurShader = nullptr;
GLShader_ssao* gl_ssaoShader = nullptr;
GLShader_fxaa* gl_fxaaShader = nullptr;

// Forgets the instances without deleting them, so their owner must hold its own pointers or free
// them first. Every global defined above has a line here in the same order; a new program class
// needs one in both lists, or its pointer would still refer to the old object after the reset.
// Calling it twice does no harm.
void GLSL_ClearProgramReferences()
{
    gl_generic2DShader = nullptr;
    gl_genericShader = nullptr;
    gl_lightMappingShader = nullptr;
    gl_genericMaterialShader = nullptr;
    gl_lightMappingMaterialShader = nullptr;
    gl_clearSurfacesShader = nullptr;
    gl_processSurfacesShader = nullptr;
    gl_depthReductionShader = nullptr;
    gl_cullShader = nullptr;
    gl_forwardLighting_projXYZShader = nullptr;
    gl_forwardLighting_omniXYZShader = nullptr;
    gl_forwardLighting_directionalSunShader = nullptr;
    gl_depthtile1Shader = nullptr;
    gl_depthtile2Shader = nullptr;
    gl_lighttileShader = nullptr;
    gl_reflectionShader = nullptr;
    gl_reflectionMaterialShader = nullptr;
    gl_skyboxShader = nullptr;
    gl_skyboxMaterialShader = nullptr;
    gl_fogBrume3Shader = nullptr;
    gl_fogBrume3MaterialShader = nullptr;
    gl_fogGlobalShader = nullptr;
    gl_heatHazeShader = nullptr;
    gl_heatHazeMaterialShader = nullptr;
    gl_screenShader = nullptr;
    gl_screenMaterialShader = nullptr;
    gl_contrastShader = nullptr;
    gl_portalShader = nullptr;
    gl_cameraEffectsShader = nullptr;
    gl_blurXShader = nullptr;
    gl_blurYShader = nullptr;
    gl_shadowFillShader = nullptr;
    gl_debugShadowMapShader = nullptr;
    gl_liquidShader = nullptr;
    gl_liquidMaterialShader = nullptr;
    gl_motionblurShader = nullptr;
    gl_ssaoShader = nullptr;
    gl_fxaaShader = nullptr;
}
