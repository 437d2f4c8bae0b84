/*
 * Gives each shader uniform its own C++ type, so that a program object builds its set of uniforms
 * by inheritance and callers pick one by class at compile time. A constructor hands the program
 * and the GLSL name to a base chosen by value type, with a flag, a count or a GLSL type where that
 * base takes one. Values then go through the inherited setters. Two classes add a setter that
 * first translates the state of a stage, and GLDeformStage reuses u_Time.
 */
#pragma once

#include <cstdint>

#include "engine/renderer/program/GLUniform.h"

// The uniforms of the programs, one class per GLSL name. A program object derives from those
// it uses; each takes the program only and fixes its name and flags.

// GLUniform1i
class u_lightLayer : public GLUniform1i {
public:
    // The string is the GLSL name, while the class name serves C++ callers. Nothing here checks
    // that the two agree, so a rename has to change both as well as the shader sources. GLSL names
    // are case sensitive, so the small l after the prefix matters.
    explicit u_lightLayer(GLShader* shader)
        : GLUniform1i(shader, "u_lightLayer", false)
    {
    }
};

// Where a group has both flag settings, the classes with false come first and those with true
// follow, each run sorted by name with capitals before small letters. A new class belongs in the
// run of its flag.
class u_numLights : public GLUniform1i {
public:
    explicit u_numLights(GLShader* shader)
        : GLUniform1i(shader, "u_numLights", true)
    {
    }
};

// GLUniform1ui
class u_FirstPortalGroup : public GLUniform1ui {
public:
    // OpenGL rejects an unsigned value for a uniform declared int, so moving a class between this
    // group and GLUniform1i means changing the GLSL declaration too.
    explicit u_FirstPortalGroup(GLShader* shader)
        : GLUniform1ui(shader, "u_FirstPortalGroup", false)
    {
    }
};

class u_Frame : public GLUniform1ui {
public:
    explicit u_Frame(GLShader* shader)
        : GLUniform1ui(shader, "u_Frame", false)
    {
    }
};

// Unsigned, so an offset below zero cannot be expressed: -1 converts to 4294967295.
class u_SurfaceCommandsOffset : public GLUniform1ui {
public:
    explicit u_SurfaceCommandsOffset(GLShader* shader)
        : GLUniform1ui(shader, "u_SurfaceCommandsOffset", false)
    {
    }
};

class u_TotalPortals : public GLUniform1ui {
public:
    explicit u_TotalPortals(GLShader* shader)
        : GLUniform1ui(shader, "u_TotalPortals", false)
    {
    }
};

// Height and width are two scalars, not one vector, so a change of view size has to set both this
// class and u_ViewWidth.
class u_ViewHeight : public GLUniform1ui {
public:
    explicit u_ViewHeight(GLShader* shader)
        : GLUniform1ui(shader, "u_ViewHeight", false)
    {
    }
};

class u_ViewID : public GLUniform1ui {
public:
    explicit u_ViewID(GLShader* shader)
        : GLUniform1ui(shader, "u_ViewID", false)
    {
    }
};

class u_ViewWidth : public GLUniform1ui {
public:
    explicit u_ViewWidth(GLShader* shader)
        : GLUniform1ui(shader, "u_ViewWidth", false)
    {
    }
};

// The one class of the unsigned group whose flag is true; copying a neighbour to add a uniform
// copies false.
class u_TotalDrawSurfs : public GLUniform1ui {
public:
    explicit u_TotalDrawSurfs(GLShader* shader)
        : GLUniform1ui(shader, "u_TotalDrawSurfs", true)
    {
    }
};

// GLUniform1Bool
class u_InitialDepthLevel : public GLUniform1Bool {
public:
    // The bool group passes true throughout. OpenGL has no bool setter of its own: a number is
    // loaded, and zero reads as false and anything else as true.
    explicit u_InitialDepthLevel(GLShader* shader)
        : GLUniform1Bool(shader, "u_InitialDepthLevel", true)
    {
    }
};

class u_ShowTris : public GLUniform1Bool {
public:
    explicit u_ShowTris(GLShader* shader)
        : GLUniform1Bool(shader, "u_ShowTris", true)
    {
    }
};

// Nothing here ties this switch to the u_CloudMap sampler further down, so a caller that changes
// one has to see to the other itself.
class u_UseCloudMap : public GLUniform1Bool {
public:
    explicit u_UseCloudMap(GLShader* shader)
        : GLUniform1Bool(shader, "u_UseCloudMap", true)
    {
    }
};

// The two culling switches are independent: turning this one off leaves u_UseOcclusionCulling as
// it was.
class u_UseFrustumCulling : public GLUniform1Bool {
public:
    explicit u_UseFrustumCulling(GLShader* shader)
        : GLUniform1Bool(shader, "u_UseFrustumCulling", true)
    {
    }
};

class u_UseOcclusionCulling : public GLUniform1Bool {
public:
    explicit u_UseOcclusionCulling(GLShader* shader)
        : GLUniform1Bool(shader, "u_UseOcclusionCulling", true)
    {
    }
};

// GLUniform1f
class u_CloudHeight : public GLUniform1f {
public:
    // The float group passes false throughout, u_AlphaThreshold near the end included.
    explicit u_CloudHeight(GLShader* shader)
        : GLUniform1f(shader, "u_CloudHeight", false)
    {
    }
};

class u_DeformMagnitude : public GLUniform1f {
public:
    explicit u_DeformMagnitude(GLShader* shader)
        : GLUniform1f(shader, "u_DeformMagnitude", false)
    {
    }
};

class u_DepthScale : public GLUniform1f {
public:
    explicit u_DepthScale(GLShader* shader)
        : GLUniform1f(shader, "u_DepthScale", false)
    {
    }
};

// The class adds no clamp. That matters for an interpolation factor because GLSL mix extrapolates:
// a factor of 1.5 between 0 and 10 gives 15. The same goes for u_VertexInterpolation.
class u_EnvironmentInterpolation : public GLUniform1f {
public:
    explicit u_EnvironmentInterpolation(GLShader* shader)
        : GLUniform1f(shader, "u_EnvironmentInterpolation", false)
    {
    }
};

class u_FogDensity : public GLUniform1f {
public:
    explicit u_FogDensity(GLShader* shader)
        : GLUniform1f(shader, "u_FogDensity", false)
    {
    }
};

class u_FogEyeT : public GLUniform1f {
public:
    explicit u_FogEyeT(GLShader* shader)
        : GLUniform1f(shader, "u_FogEyeT", false)
    {
    }
};

// A program that derives from the bias, power and scale classes holds three separate GLUniform1f
// parts. A plain SetValue call on it is then ambiguous and has to name the class, as in
// u_FresnelBias::SetValue.
class u_FresnelBias : public GLUniform1f {
public:
    explicit u_FresnelBias(GLShader* shader)
        : GLUniform1f(shader, "u_FresnelBias", false)
    {
    }
};

class u_FresnelPower : public GLUniform1f {
public:
    explicit u_FresnelPower(GLShader* shader)
        : GLUniform1f(shader, "u_FresnelPower", false)
    {
    }
};

class u_FresnelScale : public GLUniform1f {
public:
    explicit u_FresnelScale(GLShader* shader)
        : GLUniform1f(shader, "u_FresnelScale", false)
    {
    }
};

// No division happens in this class: a value meant as an inverse has to arrive inverted, for
// example about 0.4545 for 2.2, and a zero divisor has to be dealt with before that.
class u_InverseGamma : public GLUniform1f {
public:
    explicit u_InverseGamma(GLShader* shader)
        : GLUniform1f(shader, "u_InverseGamma", false)
    {
    }
};

// Nothing here keeps this and u_LightFactor reciprocal. For a factor of 4 the caller sets 4 there
// and 0.25 here.
class u_InverseLightFactor : public GLUniform1f {
public:
    explicit u_InverseLightFactor(GLShader* shader)
        : GLUniform1f(shader, "u_InverseLightFactor", false)
    {
    }
};

class u_InversePortalRange : public GLUniform1f {
public:
    explicit u_InversePortalRange(GLShader* shader)
        : GLUniform1f(shader, "u_InversePortalRange", false)
    {
    }
};

class u_LightFactor : public GLUniform1f {
public:
    explicit u_LightFactor(GLShader* shader)
        : GLUniform1f(shader, "u_LightFactor", false)
    {
    }
};

class u_LightRadius : public GLUniform1f {
public:
    explicit u_LightRadius(GLShader* shader)
        : GLUniform1f(shader, "u_LightRadius", false)
    {
    }
};

class u_LightScale : public GLUniform1f {
public:
    explicit u_LightScale(GLShader* shader)
        : GLUniform1f(shader, "u_LightScale", false)
    {
    }
};

class u_P00 : public GLUniform1f {
public:
    explicit u_P00(GLShader* shader)
        : GLUniform1f(shader, "u_P00", false)
    {
    }
};

class u_P11 : public GLUniform1f {
public:
    explicit u_P11(GLShader* shader)
        : GLUniform1f(shader, "u_P11", false)
    {
    }
};

class u_RefractionIndex : public GLUniform1f {
public:
    explicit u_RefractionIndex(GLShader* shader)
        : GLUniform1f(shader, "u_RefractionIndex", false)
    {
    }
};

// Separate from u_DepthScale, which is another GLSL name with its own value.
class u_ReliefDepthScale : public GLUniform1f {
public:
    explicit u_ReliefDepthScale(GLShader* shader)
        : GLUniform1f(shader, "u_ReliefDepthScale", false)
    {
    }
};

class u_ReliefOffsetBias : public GLUniform1f {
public:
    explicit u_ReliefOffsetBias(GLShader* shader)
        : GLUniform1f(shader, "u_ReliefOffsetBias", false)
    {
    }
};

class u_ShadowBlur : public GLUniform1f {
public:
    explicit u_ShadowBlur(GLShader* shader)
        : GLUniform1f(shader, "u_ShadowBlur", false)
    {
    }
};

// A single float, so one texel size serves both axes; a map with unequal sides would need a second
// component.
class u_ShadowTexelSize : public GLUniform1f {
public:
    explicit u_ShadowTexelSize(GLShader* shader)
        : GLUniform1f(shader, "u_ShadowTexelSize", false)
    {
    }
};

// A 32-bit float gets coarser as it grows: near 65536, neighbouring values are already about 1/128
// apart, which can make motion driven by it uneven. GLDeformStage derives from this class, so a
// change of name or flag here reaches the deformable programs as well.
class u_Time : public GLUniform1f {
public:
    explicit u_Time(GLShader* shader)
        : GLUniform1f(shader, "u_Time", false)
    {
    }
};

class u_VertexInterpolation : public GLUniform1f {
public:
    explicit u_VertexInterpolation(GLShader* shader)
        : GLUniform1f(shader, "u_VertexInterpolation", false)
    {
    }
};

// GLUniform2f
class u_SpecularExponent : public GLUniform2f {
public:
    // The two-component base takes no flag. The exponent is a pair although its name is singular,
    // so a caller has to supply two floats.
    explicit u_SpecularExponent(GLShader* shader)
        : GLUniform2f(shader, "u_SpecularExponent")
    {
    }
};

// Two components let the scale differ between the axes; equal values keep the proportions.
class u_TexScale : public GLUniform2f {
public:
    explicit u_TexScale(GLShader* shader)
        : GLUniform2f(shader, "u_TexScale")
    {
    }
};

// GLUniform3f
class u_CameraPosition : public GLUniform3f {
public:
    // Not interchangeable with u_ViewOrigin, which is also a three-float vector but passes true as
    // its flag. They are different GLSL names, and setting one leaves the other alone.
    explicit u_CameraPosition(GLShader* shader)
        : GLUniform3f(shader, "u_CameraPosition", false)
    {
    }
};

// Three floats, so no alpha travels with this colour, whereas u_Color has four.
class u_FogColor : public GLUniform3f {
public:
    explicit u_FogColor(GLShader* shader)
        : GLUniform3f(shader, "u_FogColor", false)
    {
    }
};

class u_LightColor : public GLUniform3f {
public:
    explicit u_LightColor(GLShader* shader)
        : GLUniform3f(shader, "u_LightColor", false)
    {
    }
};

// The class does not normalise: (0, 3, 4) keeps its length of 5. A shader that needs a unit vector
// depends on the caller or has to normalise for itself.
class u_LightDir : public GLUniform3f {
public:
    explicit u_LightDir(GLShader* shader)
        : GLUniform3f(shader, "u_LightDir", false)
    {
    }
};

class u_LightOrigin : public GLUniform3f {
public:
    explicit u_LightOrigin(GLShader* shader)
        : GLUniform3f(shader, "u_LightOrigin", false)
    {
    }
};

// One factor per component rather than one for the whole vector; (1, 1, 1) leaves a vector
// multiplied by it unchanged.
class u_NormalScale : public GLUniform3f {
public:
    explicit u_NormalScale(GLShader* shader)
        : GLUniform3f(shader, "u_NormalScale", false)
    {
    }
};

class u_UnprojectionParams : public GLUniform3f {
public:
    explicit u_UnprojectionParams(GLShader* shader)
        : GLUniform3f(shader, "u_UnprojectionParams", false)
    {
    }
};

class u_blurVec : public GLUniform3f {
public:
    explicit u_blurVec(GLShader* shader)
        : GLUniform3f(shader, "u_blurVec", false)
    {
    }
};

// A three-float vector in spite of a name that suggests a single distance, so a caller has to fill
// three components.
class u_zFar : public GLUniform3f {
public:
    explicit u_zFar(GLShader* shader)
        : GLUniform3f(shader, "u_zFar", false)
    {
    }
};

// From here to the end of the three-float group the flag is true. Origin and scale are separate
// uniforms, so a change of grid has to set u_LightGridScale too, or the shader mixes the numbers
// of two grids.
class u_LightGridOrigin : public GLUniform3f {
public:
    explicit u_LightGridOrigin(GLShader* shader)
        : GLUniform3f(shader, "u_LightGridOrigin", true)
    {
    }
};

class u_LightGridScale : public GLUniform3f {
public:
    explicit u_LightGridScale(GLShader* shader)
        : GLUniform3f(shader, "u_LightGridScale", true)
    {
    }
};

// The GLSL name has the spelling Colour, unlike u_FogColor and u_LightColor. The shader sources
// have to match it, and a search for Color misses it.
class u_MaterialColour : public GLUniform3f {
public:
    explicit u_MaterialColour(GLShader* shader)
        : GLUniform3f(shader, "u_MaterialColour", true)
    {
    }
};

class u_ViewOrigin : public GLUniform3f {
public:
    explicit u_ViewOrigin(GLShader* shader)
        : GLUniform3f(shader, "u_ViewOrigin", true)
    {
    }
};

class u_ViewUp : public GLUniform3f {
public:
    explicit u_ViewUp(GLShader* shader)
        : GLUniform3f(shader, "u_ViewUp", true)
    {
    }
};

// GLUniform4f
class u_Color : public GLUniform4f {
public:
    // The four-float group takes no flag. u_ColorModulate has the same base, so a program with
    // both has to say whose SetValue it means.
    explicit u_Color(GLShader* shader)
        : GLUniform4f(shader, "u_Color")
    {
    }
};

class u_FogDepthVector : public GLUniform4f {
public:
    explicit u_FogDepthVector(GLShader* shader)
        : GLUniform4f(shader, "u_FogDepthVector")
    {
    }
};

class u_FogDistanceVector : public GLUniform4f {
public:
    explicit u_FogDistanceVector(GLShader* shader)
        : GLUniform4f(shader, "u_FogDistanceVector")
    {
    }
};

// The base fixes the width at four, whereas u_ShadowMatrix takes its count as an argument. More
// than four distances would need another base, not just a larger number.
class u_ShadowParallelSplitDistances : public GLUniform4f {
public:
    explicit u_ShadowParallelSplitDistances(GLShader* shader)
        : GLUniform4f(shader, "u_ShadowParallelSplitDistances")
    {
    }
};

// GLUniform4fv
class u_Bones : public GLUniform4fv {
public:
    // 256 vectors of four floats come to 1024 floats, as many uniform components as OpenGL
    // guarantees a vertex stage. A larger count can therefore fail on some drivers, and the code
    // that fills the array has to keep to the same limit.
    explicit u_Bones(GLShader* shader)
        : GLUniform4fv(shader, "u_Bones", 256)
    {
    }
};

// Six vectors of four floats make 24 floats; the code that fills the array and the GLSL loop over
// it have to agree on the 6.
class u_Frustum : public GLUniform4fv {
public:
    explicit u_Frustum(GLShader* shader)
        : GLUniform4fv(shader, "u_Frustum", 6)
    {
    }
};

// GLUniformMatrix4f
class u_LightAttenuationMatrix : public GLUniformMatrix4f {
public:
    explicit u_LightAttenuationMatrix(GLShader* shader)
        : GLUniformMatrix4f(shader, "u_LightAttenuationMatrix", false)
    {
    }
};

class u_ModelViewMatrix : public GLUniformMatrix4f {
public:
    explicit u_ModelViewMatrix(GLShader* shader)
        : GLUniformMatrix4f(shader, "u_ModelViewMatrix", false)
    {
    }
};

// A uniform of its own, not a view of u_ModelViewMatrix. Nothing here transposes, so the caller
// computes it and sets both when the matrix changes. With sixteen floats stored by columns, the
// value at index 1 of the plain matrix sits at index 4 of this one.
class u_ModelViewMatrixTranspose : public GLUniformMatrix4f {
public:
    explicit u_ModelViewMatrixTranspose(GLShader* shader)
        : GLUniformMatrix4f(shader, "u_ModelViewMatrixTranspose", false)
    {
    }
};

// The projection has only this transposed form in the group. In GLSL a vector multiplied from the
// left onto a transposed matrix gives the same result as the plain matrix times the vector, so the
// order of the product matters.
class u_ProjectionMatrixTranspose : public GLUniformMatrix4f {
public:
    explicit u_ProjectionMatrixTranspose(GLShader* shader)
        : GLUniformMatrix4f(shader, "u_ProjectionMatrixTranspose", false)
    {
    }
};

class u_TextureMatrix : public GLUniformMatrix4f {
public:
    explicit u_TextureMatrix(GLShader* shader)
        : GLUniformMatrix4f(shader, "u_TextureMatrix", false)
    {
    }
};

class u_UnprojectMatrix : public GLUniformMatrix4f {
public:
    explicit u_UnprojectMatrix(GLShader* shader)
        : GLUniformMatrix4f(shader, "u_UnprojectMatrix", false)
    {
    }
};

class u_ViewMatrix : public GLUniformMatrix4f {
public:
    explicit u_ViewMatrix(GLShader* shader)
        : GLUniformMatrix4f(shader, "u_ViewMatrix", false)
    {
    }
};

// This class and the next pass true, while the single matrices above pass false.
class u_ModelMatrix : public GLUniformMatrix4f {
public:
    explicit u_ModelMatrix(GLShader* shader)
        : GLUniformMatrix4f(shader, "u_ModelMatrix", true)
    {
    }
};

// Setting u_ModelMatrix or u_ViewMatrix does not update this product, so code that moves a model
// or the view has to send it again.
class u_ModelViewProjectionMatrix : public GLUniformMatrix4f {
public:
    explicit u_ModelViewProjectionMatrix(GLShader* shader)
        : GLUniformMatrix4f(shader, "u_ModelViewProjectionMatrix", true)
    {
    }
};

// GLUniformMatrix4fv
class u_ShadowMatrix : public GLUniformMatrix4fv {
public:
    // Five matrices of sixteen floats make 80 floats. The 5 equals the number of numbered shadow
    // maps declared below, 0 to 4, so the two should change together.
    explicit u_ShadowMatrix(GLShader* shader)
        : GLUniformMatrix4fv(shader, "u_ShadowMatrix", 5)
    {
    }
};

// GLUniformSampler
class u_DeluxeMap : public GLUniformSampler {
public:
    // The general sampler base takes the GLSL type as text, which the 2D, 3D and cube bases do not
    // ask for. This class and u_LightMap derive from it directly, so neither can be passed where a
    // GLUniformSampler2D is expected.
    explicit u_DeluxeMap(GLShader* shader)
        : GLUniformSampler(shader, "u_DeluxeMap", "sampler2D")
    {
    }
};

class u_LightMap : public GLUniformSampler {
public:
    explicit u_LightMap(GLShader* shader)
        : GLUniformSampler(shader, "u_LightMap", "sampler2D")
    {
    }
};

// GLUniformSampler2D
class u_AttenuationMapXY : public GLUniformSampler2D {
public:
    explicit u_AttenuationMapXY(GLShader* shader)
        : GLUniformSampler2D(shader, "u_AttenuationMapXY")
    {
    }
};

class u_AttenuationMapZ : public GLUniformSampler2D {
public:
    explicit u_AttenuationMapZ(GLShader* shader)
        : GLUniformSampler2D(shader, "u_AttenuationMapZ")
    {
    }
};

class u_CloudMap : public GLUniformSampler2D {
public:
    explicit u_CloudMap(GLShader* shader)
        : GLUniformSampler2D(shader, "u_CloudMap")
    {
    }
};

// The same stem returns in u_ColorMap3D and u_ColorMapCube. A GLSL uniform has one type, so each
// kind of texture needs its own name, and a cube map cannot be read through this one.
class u_ColorMap : public GLUniformSampler2D {
public:
    explicit u_ColorMap(GLShader* shader)
        : GLUniformSampler2D(shader, "u_ColorMap")
    {
    }
};

class u_CurrentMap : public GLUniformSampler2D {
public:
    explicit u_CurrentMap(GLShader* shader)
        : GLUniformSampler2D(shader, "u_CurrentMap")
    {
    }
};

class u_DepthMap : public GLUniformSampler2D {
public:
    explicit u_DepthMap(GLShader* shader)
        : GLUniformSampler2D(shader, "u_DepthMap")
    {
    }
};

class u_DiffuseMap : public GLUniformSampler2D {
public:
    explicit u_DiffuseMap(GLShader* shader)
        : GLUniformSampler2D(shader, "u_DiffuseMap")
    {
    }
};

class u_GlowMap : public GLUniformSampler2D {
public:
    explicit u_GlowMap(GLShader* shader)
        : GLUniformSampler2D(shader, "u_GlowMap")
    {
    }
};

class u_HeightMap : public GLUniformSampler2D {
public:
    explicit u_HeightMap(GLShader* shader)
        : GLUniformSampler2D(shader, "u_HeightMap")
    {
    }
};

class u_MaterialMap : public GLUniformSampler2D {
public:
    explicit u_MaterialMap(GLShader* shader)
        : GLUniformSampler2D(shader, "u_MaterialMap")
    {
    }
};

class u_NormalMap : public GLUniformSampler2D {
public:
    explicit u_NormalMap(GLShader* shader)
        : GLUniformSampler2D(shader, "u_NormalMap")
    {
    }
};

class u_PortalMap : public GLUniformSampler2D {
public:
    explicit u_PortalMap(GLShader* shader)
        : GLUniformSampler2D(shader, "u_PortalMap")
    {
    }
};

class u_RandomMap : public GLUniformSampler2D {
public:
    explicit u_RandomMap(GLShader* shader)
        : GLUniformSampler2D(shader, "u_RandomMap")
    {
    }
};

// The name without a number is a uniform of its own, not another way to reach u_ShadowClipMap0.
class u_ShadowClipMap : public GLUniformSampler2D {
public:
    explicit u_ShadowClipMap(GLShader* shader)
        : GLUniformSampler2D(shader, "u_ShadowClipMap")
    {
    }
};

// The numbered clip maps are separate types, not elements of an array, so a run-time index cannot
// select one. Code that walks them has to name each class or switch on the index, and a further
// map needs a new class.
class u_ShadowClipMap0 : public GLUniformSampler2D {
public:
    explicit u_ShadowClipMap0(GLShader* shader)
        : GLUniformSampler2D(shader, "u_ShadowClipMap0")
    {
    }
};

class u_ShadowClipMap1 : public GLUniformSampler2D {
public:
    explicit u_ShadowClipMap1(GLShader* shader)
        : GLUniformSampler2D(shader, "u_ShadowClipMap1")
    {
    }
};

class u_ShadowClipMap2 : public GLUniformSampler2D {
public:
    explicit u_ShadowClipMap2(GLShader* shader)
        : GLUniformSampler2D(shader, "u_ShadowClipMap2")
    {
    }
};

class u_ShadowClipMap3 : public GLUniformSampler2D {
public:
    explicit u_ShadowClipMap3(GLShader* shader)
        : GLUniformSampler2D(shader, "u_ShadowClipMap3")
    {
    }
};

class u_ShadowClipMap4 : public GLUniformSampler2D {
public:
    explicit u_ShadowClipMap4(GLShader* shader)
        : GLUniformSampler2D(shader, "u_ShadowClipMap4")
    {
    }
};

class u_ShadowMap : public GLUniformSampler2D {
public:
    explicit u_ShadowMap(GLShader* shader)
        : GLUniformSampler2D(shader, "u_ShadowMap")
    {
    }
};

// The numbers run parallel to those of the clip maps, but no code here links u_ShadowMap0 with
// u_ShadowClipMap0. When a number is added or removed, both series need the same change.
class u_ShadowMap0 : public GLUniformSampler2D {
public:
    explicit u_ShadowMap0(GLShader* shader)
        : GLUniformSampler2D(shader, "u_ShadowMap0")
    {
    }
};

class u_ShadowMap1 : public GLUniformSampler2D {
public:
    explicit u_ShadowMap1(GLShader* shader)
        : GLUniformSampler2D(shader, "u_ShadowMap1")
    {
    }
};

class u_ShadowMap2 : public GLUniformSampler2D {
public:
    explicit u_ShadowMap2(GLShader* shader)
        : GLUniformSampler2D(shader, "u_ShadowMap2")
    {
    }
};

class u_ShadowMap3 : public GLUniformSampler2D {
public:
    explicit u_ShadowMap3(GLShader* shader)
        : GLUniformSampler2D(shader, "u_ShadowMap3")
    {
    }
};

class u_ShadowMap4 : public GLUniformSampler2D {
public:
    explicit u_ShadowMap4(GLShader* shader)
        : GLUniformSampler2D(shader, "u_ShadowMap4")
    {
    }
};

// GLUniformSampler3D
class u_ColorMap3D : public GLUniformSampler3D {
public:
    // The lookup takes three coordinates, as u_ColorMapCube does, but here they are a position
    // inside the volume, while a cube map takes a direction.
    explicit u_ColorMap3D(GLShader* shader)
        : GLUniformSampler3D(shader, "u_ColorMap3D")
    {
    }
};

// One GLSL lookup returns at most four components, so wider data has to be split over textures.
// Set this one and u_LightGrid2 from the same grid.
class u_LightGrid1 : public GLUniformSampler3D {
public:
    explicit u_LightGrid1(GLShader* shader)
        : GLUniformSampler3D(shader, "u_LightGrid1")
    {
    }
};

class u_LightGrid2 : public GLUniformSampler3D {
public:
    explicit u_LightGrid2(GLShader* shader)
        : GLUniformSampler3D(shader, "u_LightGrid2")
    {
    }
};

class u_LightTiles : public GLUniformSampler3D {
public:
    explicit u_LightTiles(GLShader* shader)
        : GLUniformSampler3D(shader, "u_LightTiles")
    {
    }
};

// GLUniformSamplerCube
class u_ColorMapCube : public GLUniformSamplerCube {
public:
    explicit u_ColorMapCube(GLShader* shader)
        : GLUniformSamplerCube(shader, "u_ColorMapCube")
    {
    }
};

// Two names let a shader read two cube maps at once. Exchanging the maps does not touch
// u_EnvironmentInterpolation: for the same blend, a factor of 0.25 has to become 0.75.
class u_EnvironmentMap0 : public GLUniformSamplerCube {
public:
    explicit u_EnvironmentMap0(GLShader* shader)
        : GLUniformSamplerCube(shader, "u_EnvironmentMap0")
    {
    }
};

class u_EnvironmentMap1 : public GLUniformSamplerCube {
public:
    explicit u_EnvironmentMap1(GLShader* shader)
        : GLUniformSamplerCube(shader, "u_EnvironmentMap1")
    {
    }
};

// GLUniform1f, with the value of an alpha test.
class u_AlphaThreshold : public GLUniform1f {
public:
    // The inherited SetValue stays callable, but a number sent that way has to follow the encoding
    // of SetUniform_AlphaTest, where 1.5 is the value for a field that matches none of its cases.
    explicit u_AlphaThreshold(GLShader* shader)
        : GLUniform1f(shader, "u_AlphaThreshold", false)
    {
    }
    // Sets the threshold the sources compare alpha with for the alpha-test field of a stage's
    // GL state bits; the entity tests read the alpha of the entity being drawn.
    void SetUniform_AlphaTest(uint32_t stateBits);
};

// GLUniform4f, with the vertex colour factors of a stage.
class u_ColorModulate : public GLUniform4f {
public:
    // Factors sent through the plain SetValue skip the update of vertexAttribsAdded, and the
    // colour attribute may then not match them. SetUniform_ColorModulate does both and has to run
    // before that mask is read for the draw.
    explicit u_ColorModulate(GLShader* shader)
        : GLUniform4f(shader, "u_ColorModulate")
    {
    }
    // Sets the factors of the vertex colour for the stage's colour and alpha generators and
    // whether the program needs the colour attribute.
    void SetUniform_ColorModulate(int colorGen, int alphaGen);
};

// The deform stage of a deformable program: its vertex deforms read u_Time.
class GLDeformStage : public u_Time {
public:
    // u_Time is already a base here. A program that also lists u_Time itself would hold it twice,
    // and a call that names u_Time would become ambiguous.
    explicit GLDeformStage(GLShader* shader)
        : u_Time(shader)
    {
    }
};

// The light list of the tiled-lighting programs.
class u_Lights : public GLUniformBlock {
public:
    // In OpenGL the members of a block come from a bound buffer, not from calls that set single
    // values. Only the block name is fixed here, so the code that fills the buffer has to match
    // the member layout of the GLSL block.
    explicit u_Lights(GLShader* shader)
        : GLUniformBlock(shader, "u_Lights")
    {
    }
};
