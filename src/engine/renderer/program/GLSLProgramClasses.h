/*
 * Gives each renderer program its own C++ type, assembled from one GLShader part plus a base for
 * each uniform and compile macro it uses. Callers reach a program through its typed global
 * pointer, so the compiler accepts only uniforms and macros that the program lists. The virtual
 * overrides let code holding a plain GLShader add class-wide macro text or assign texture units
 * without knowing the concrete type. Slot and bit numbers follow from each class's own list, so
 * they are private to that class, even between a program and its Material counterpart. The global
 * pointers do not own their objects and are emptied together by the function at the end.
 */
#pragma once

#include <string>

#include "engine/renderer/program/GLCompileMacro.h"
#include "engine/renderer/program/GLShader.h"
#include "engine/renderer/program/GLUniforms.h"

// The programs of the renderer, one class each. A class's bases are its whole description:
// the GLShader part first (so the object and that part share an address), then its uniforms
// in slot order, the deform stage where it deforms vertices, and its compile macros in bit
// order. Reordering bases renumbers permutations and so the binary cache's file names.

class GLShader_generic2D : public GLShader,
                           public u_ColorMap,
                           public u_DepthMap,
                           public u_TextureMatrix,
                           public u_AlphaThreshold,
                           public u_ModelMatrix,
                           public u_ModelViewProjectionMatrix,
                           public u_ColorModulate,
                           public u_Color,
                           public u_DepthScale,
                           public GLDeformStage,
                           public GLCompileMacro_USE_DEPTH_FADE {
public:
    // C++ constructs bases in the order of the class's base list, whatever order an initializer
    // list uses. The GLShader part is therefore complete before the first uniform is constructed,
    // and the uniforms are complete before the deform stage and the macro.
    GLShader_generic2D();
    // The method receives only the text, not a permutation, so what it adds cannot differ between
    // permutations of this class. Choices that vary per permutation belong in the compile macro
    // bases. The string is taken by reference, so the caller's own string changes.
    void AppendClassMacros(std::string& text) const override;
    // GL starts a sampler uniform at unit 0 after linking unless the shader text binds it
    // elsewhere. Here that matters for two samplers, u_ColorMap and u_DepthMap: without separate
    // units both would read the same one. The method is const, so its result goes to the record
    // passed in and not into the program object.
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// The five macros take bits 0 to 4 among themselves, so there are at most 2^5 = 32 combinations.
// Vertex skinning and depth fade together give 1 + 16 = 17. A sixth macro added after the last
// would take 32 and leave these values alone, while one inserted at the front would double each of
// them.
class GLShader_generic : public GLShader,
                         public u_ColorMap,
                         public u_DepthMap,
                         public u_TextureMatrix,
                         public u_ViewOrigin,
                         public u_ViewUp,
                         public u_AlphaThreshold,
                         public u_ModelMatrix,
                         public u_ModelViewProjectionMatrix,
                         public u_InverseLightFactor,
                         public u_ColorModulate,
                         public u_Color,
                         public u_Bones,
                         public u_VertexInterpolation,
                         public u_DepthScale,
                         public GLDeformStage,
                         public GLCompileMacro_USE_VERTEX_SKINNING,
                         public GLCompileMacro_USE_VERTEX_ANIMATION,
                         public GLCompileMacro_USE_TCGEN_ENVIRONMENT,
                         public GLCompileMacro_USE_TCGEN_LIGHTMAP,
                         public GLCompileMacro_USE_DEPTH_FADE {
public:
    // Naming a base twice in the list above is a compile error in C++, so a uniform can hold only
    // one slot per program. Shared features such as skinning and animation therefore have to use
    // the single u_ModelMatrix or u_Color listed here.
    GLShader_generic();
    // Two maps need units, the same pair as in the 2D program. The override must stay in step with
    // the base list: a map added above without a unit here keeps whatever unit the link gave it.
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// The first twelve bases after GLShader are maps, from u_DiffuseMap to u_LightTiles, and each
// needs its own texture unit. Desktop GL from 3.0 on promises at least 16 units to a fragment
// shader, which leaves four for further maps. The ten macros allow up to 2^10 = 1024 combinations,
// so one more macro doubles the possible compile work. The relief macro is the eighth, with value
// 128.
class GLShader_lightMapping : public GLShader,
                              public u_DiffuseMap,
                              public u_NormalMap,
                              public u_HeightMap,
                              public u_MaterialMap,
                              public u_LightMap,
                              public u_DeluxeMap,
                              public u_GlowMap,
                              public u_EnvironmentMap0,
                              public u_EnvironmentMap1,
                              public u_LightGrid1,
                              public u_LightGrid2,
                              public u_LightTiles,
                              public u_TextureMatrix,
                              public u_SpecularExponent,
                              public u_ColorModulate,
                              public u_Color,
                              public u_AlphaThreshold,
                              public u_ViewOrigin,
                              public u_ModelMatrix,
                              public u_ModelViewProjectionMatrix,
                              public u_InverseLightFactor,
                              public u_Bones,
                              public u_VertexInterpolation,
                              public u_ReliefDepthScale,
                              public u_ReliefOffsetBias,
                              public u_NormalScale,
                              public u_EnvironmentInterpolation,
                              public u_LightGridOrigin,
                              public u_LightGridScale,
                              public u_numLights,
                              public u_Lights,
                              public GLDeformStage,
                              public GLCompileMacro_USE_BSP_SURFACE,
                              public GLCompileMacro_USE_VERTEX_SKINNING,
                              public GLCompileMacro_USE_VERTEX_ANIMATION,
                              public GLCompileMacro_USE_DELUXE_MAPPING,
                              public GLCompileMacro_USE_GRID_LIGHTING,
                              public GLCompileMacro_USE_GRID_DELUXE_MAPPING,
                              public GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP,
                              public GLCompileMacro_USE_RELIEF_MAPPING,
                              public GLCompileMacro_USE_REFLECTIVE_SPECULAR,
                              public GLCompileMacro_USE_PHYSICAL_MAPPING {
public:
    GLShader_lightMapping();
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// Differs from the generic program by dropping u_Bones and its skinning macro and by adding
// u_ShowTris and u_MaterialColour. With skinning gone each remaining macro moves down one bit:
// depth fade is 16 in the generic program but 8 here. A permutation mask must never be carried
// from one class to the other. The slots move as well, with u_VertexInterpolation going from
// thirteenth to twelfth.
class GLShader_genericMaterial : public GLShader,
                                 public u_ColorMap,
                                 public u_DepthMap,
                                 public u_TextureMatrix,
                                 public u_ViewOrigin,
                                 public u_ViewUp,
                                 public u_AlphaThreshold,
                                 public u_ModelMatrix,
                                 public u_ModelViewProjectionMatrix,
                                 public u_InverseLightFactor,
                                 public u_ColorModulate,
                                 public u_Color,
                                 public u_VertexInterpolation,
                                 public u_DepthScale,
                                 public u_ShowTris,
                                 public u_MaterialColour,
                                 public GLDeformStage,
                                 public GLCompileMacro_USE_VERTEX_ANIMATION,
                                 public GLCompileMacro_USE_TCGEN_ENVIRONMENT,
                                 public GLCompileMacro_USE_TCGEN_LIGHTMAP,
                                 public GLCompileMacro_USE_DEPTH_FADE {
public:
    // Vertex animation stays available although skinning does not, so u_VertexInterpolation is
    // still in the list. The two come and go together in these classes: a program that lists the
    // animation macro also lists that uniform.
    GLShader_genericMaterial();
    // The map bases match those of the generic program, yet this is a separate override. A change
    // to the map list or units of one class does not reach the other.
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// Keeps the twelve maps of the light mapping program in the same order, but has no u_Bones and no
// skinning macro. Its nine macros allow at most 512 combinations. Those before the removed one
// keep their bit, so USE_BSP_SURFACE is 1 in both classes, while those after it shift: relief
// mapping is 128 there and 64 here. u_ShowTris and u_MaterialColour come last among the uniforms,
// so they move no other slot.
class GLShader_lightMappingMaterial : public GLShader,
                                      public u_DiffuseMap,
                                      public u_NormalMap,
                                      public u_HeightMap,
                                      public u_MaterialMap,
                                      public u_LightMap,
                                      public u_DeluxeMap,
                                      public u_GlowMap,
                                      public u_EnvironmentMap0,
                                      public u_EnvironmentMap1,
                                      public u_LightGrid1,
                                      public u_LightGrid2,
                                      public u_LightTiles,
                                      public u_TextureMatrix,
                                      public u_SpecularExponent,
                                      public u_ColorModulate,
                                      public u_Color,
                                      public u_AlphaThreshold,
                                      public u_ViewOrigin,
                                      public u_ModelMatrix,
                                      public u_ModelViewProjectionMatrix,
                                      public u_InverseLightFactor,
                                      public u_VertexInterpolation,
                                      public u_ReliefDepthScale,
                                      public u_ReliefOffsetBias,
                                      public u_NormalScale,
                                      public u_EnvironmentInterpolation,
                                      public u_LightGridOrigin,
                                      public u_LightGridScale,
                                      public u_numLights,
                                      public u_Lights,
                                      public u_ShowTris,
                                      public u_MaterialColour,
                                      public GLDeformStage,
                                      public GLCompileMacro_USE_BSP_SURFACE,
                                      public GLCompileMacro_USE_VERTEX_ANIMATION,
                                      public GLCompileMacro_USE_DELUXE_MAPPING,
                                      public GLCompileMacro_USE_GRID_LIGHTING,
                                      public GLCompileMacro_USE_GRID_DELUXE_MAPPING,
                                      public GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP,
                                      public GLCompileMacro_USE_RELIEF_MAPPING,
                                      public GLCompileMacro_USE_REFLECTIVE_SPECULAR,
                                      public GLCompileMacro_USE_PHYSICAL_MAPPING {
public:
    GLShader_lightMappingMaterial();
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// With no compile macro in the list there is nothing to select, so the program has a single
// permutation. No map is listed either, and the class keeps the SetSamplerUnits it inherits from
// GLShader.
class GLShader_clearSurfaces : public GLShader, public u_Frame {
public:
    // u_Frame is the only uniform here. GL keeps uniform values per program object, so setting it
    // on this program does not set it on the surface processing or cull programs, which list it
    // too.
    GLShader_clearSurfaces();
};

// All three uniforms also appear in the cull program, but not in the same slots.
// u_SurfaceCommandsOffset is third here and fourth there, because u_TotalDrawSurfs comes before it
// in that list. Each program has to be given its own values.
class GLShader_processSurfaces : public GLShader, public u_Frame, public u_ViewID, public u_SurfaceCommandsOffset {
public:
    // There is no SetSamplerUnits override, which fits a list without maps. If a map base is ever
    // added, an override has to come with it, or the sampler stays on the unit the link gave it.
    GLShader_processSurfaces();
};

// Carries sizes and a level but no macro, so one compiled program serves any view size. The values
// have to be set again whenever the size or level changes between runs.
class GLShader_depthReduction : public GLShader, public u_ViewWidth, public u_ViewHeight, public u_InitialDepthLevel {
public:
    GLShader_depthReduction();
    // None of the uniform bases is a map, and still the class assigns units. Whoever changes the
    // samplers of this program cannot rely on the base list to show them and has to keep this
    // method in step by hand.
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// Frustum and occlusion culling are switched by the uniforms u_UseFrustumCulling and
// u_UseOcclusionCulling, not by compile macros. Turning either on or off therefore needs no other
// permutation, only a new value before the next run. The price is that the shader always contains
// both paths, and that a stale value from an earlier view stays in force until it is overwritten.
class GLShader_cull : public GLShader,
                      public u_Frame,
                      public u_ViewID,
                      public u_TotalDrawSurfs,
                      public u_SurfaceCommandsOffset,
                      public u_Frustum,
                      public u_UseFrustumCulling,
                      public u_UseOcclusionCulling,
                      public u_CameraPosition,
                      public u_ModelViewMatrix,
                      public u_FirstPortalGroup,
                      public u_TotalPortals,
                      public u_ViewWidth,
                      public u_ViewHeight,
                      public u_P00,
                      public u_P11 {
public:
    // Fifteen uniforms and no map make up the list, so the inherited SetSamplerUnits is enough.
    // u_ViewWidth and u_ViewHeight are twelfth and thirteenth here but first and second in the
    // depth reduction program, so a slot number means nothing without its class.
    GLShader_cull();
};

// Lists u_ShadowMap0 and u_ShadowClipMap0, the numbered names shared with the sun program,
// together with a u_ShadowMatrix. Nine maps need units. The macros run from skinning at 1 to
// shadowing at 16, so an animated, shadowed surface has the mask 2 + 16 = 18. The other two
// forward lighting classes list the same macros in the same order, and an edit to only one of them
// would end that match.
class GLShader_forwardLighting_projXYZ : public GLShader,
                                         public u_DiffuseMap,
                                         public u_NormalMap,
                                         public u_MaterialMap,
                                         public u_AttenuationMapXY,
                                         public u_AttenuationMapZ,
                                         public u_ShadowMap0,
                                         public u_ShadowClipMap0,
                                         public u_RandomMap,
                                         public u_HeightMap,
                                         public u_TextureMatrix,
                                         public u_SpecularExponent,
                                         public u_AlphaThreshold,
                                         public u_ColorModulate,
                                         public u_Color,
                                         public u_ViewOrigin,
                                         public u_LightOrigin,
                                         public u_LightColor,
                                         public u_InverseLightFactor,
                                         public u_LightRadius,
                                         public u_LightScale,
                                         public u_LightAttenuationMatrix,
                                         public u_ShadowTexelSize,
                                         public u_ShadowBlur,
                                         public u_ShadowMatrix,
                                         public u_ModelMatrix,
                                         public u_ModelViewProjectionMatrix,
                                         public u_Bones,
                                         public u_VertexInterpolation,
                                         public u_ReliefDepthScale,
                                         public u_ReliefOffsetBias,
                                         public u_NormalScale,
                                         public GLDeformStage,
                                         public GLCompileMacro_USE_VERTEX_SKINNING,
                                         public GLCompileMacro_USE_VERTEX_ANIMATION,
                                         public GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP,
                                         public GLCompileMacro_USE_RELIEF_MAPPING,
                                         public GLCompileMacro_USE_SHADOWING {
public:
    GLShader_forwardLighting_projXYZ();
    void AppendClassMacros(std::string& text) const override;
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// Close to the projXYZ class but not interchangeable with it. The shadow maps are the unnumbered
// u_ShadowMap and u_ShadowClipMap, and there is no u_ShadowMatrix. That missing matrix moves the
// later uniforms down a slot: u_ModelMatrix is twenty-fourth here and twenty-fifth there. This is
// also the one forward lighting class that adds no class-wide macro text.
class GLShader_forwardLighting_omniXYZ : public GLShader,
                                         public u_DiffuseMap,
                                         public u_NormalMap,
                                         public u_MaterialMap,
                                         public u_AttenuationMapXY,
                                         public u_AttenuationMapZ,
                                         public u_ShadowMap,
                                         public u_ShadowClipMap,
                                         public u_RandomMap,
                                         public u_HeightMap,
                                         public u_TextureMatrix,
                                         public u_SpecularExponent,
                                         public u_AlphaThreshold,
                                         public u_ColorModulate,
                                         public u_Color,
                                         public u_ViewOrigin,
                                         public u_LightOrigin,
                                         public u_LightColor,
                                         public u_InverseLightFactor,
                                         public u_LightRadius,
                                         public u_LightScale,
                                         public u_LightAttenuationMatrix,
                                         public u_ShadowTexelSize,
                                         public u_ShadowBlur,
                                         public u_ModelMatrix,
                                         public u_ModelViewProjectionMatrix,
                                         public u_Bones,
                                         public u_VertexInterpolation,
                                         public u_ReliefDepthScale,
                                         public u_ReliefOffsetBias,
                                         public u_NormalScale,
                                         public GLDeformStage,
                                         public GLCompileMacro_USE_VERTEX_SKINNING,
                                         public GLCompileMacro_USE_VERTEX_ANIMATION,
                                         public GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP,
                                         public GLCompileMacro_USE_RELIEF_MAPPING,
                                         public GLCompileMacro_USE_SHADOWING {
public:
    GLShader_forwardLighting_omniXYZ();
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// Takes u_LightDir where the other two forward lighting classes take u_LightOrigin, and lists
// neither the attenuation maps nor u_RandomMap. Five shadow maps and five clip maps, numbered 0 to
// 4, bring the total to fourteen maps, two short of the 16 fragment units that desktop GL promises
// from 3.0 on. A sixth pair would use up that minimum. Changing the number of pairs means changing
// both runs of bases and the sampler units together.
class GLShader_forwardLighting_directionalSun : public GLShader,
                                                public u_DiffuseMap,
                                                public u_NormalMap,
                                                public u_MaterialMap,
                                                public u_ShadowMap0,
                                                public u_ShadowMap1,
                                                public u_ShadowMap2,
                                                public u_ShadowMap3,
                                                public u_ShadowMap4,
                                                public u_ShadowClipMap0,
                                                public u_ShadowClipMap1,
                                                public u_ShadowClipMap2,
                                                public u_ShadowClipMap3,
                                                public u_ShadowClipMap4,
                                                public u_HeightMap,
                                                public u_TextureMatrix,
                                                public u_SpecularExponent,
                                                public u_AlphaThreshold,
                                                public u_ColorModulate,
                                                public u_Color,
                                                public u_ViewOrigin,
                                                public u_LightDir,
                                                public u_LightColor,
                                                public u_InverseLightFactor,
                                                public u_LightRadius,
                                                public u_LightScale,
                                                public u_LightAttenuationMatrix,
                                                public u_ShadowTexelSize,
                                                public u_ShadowBlur,
                                                public u_ShadowMatrix,
                                                public u_ShadowParallelSplitDistances,
                                                public u_ModelMatrix,
                                                public u_ViewMatrix,
                                                public u_ModelViewProjectionMatrix,
                                                public u_Bones,
                                                public u_VertexInterpolation,
                                                public u_ReliefDepthScale,
                                                public u_ReliefOffsetBias,
                                                public u_NormalScale,
                                                public GLDeformStage,
                                                public GLCompileMacro_USE_VERTEX_SKINNING,
                                                public GLCompileMacro_USE_VERTEX_ANIMATION,
                                                public GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP,
                                                public GLCompileMacro_USE_RELIEF_MAPPING,
                                                public GLCompileMacro_USE_SHADOWING {
public:
    GLShader_forwardLighting_directionalSun();
    void AppendClassMacros(std::string& text) const override;
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// The one difference from depthtile2 in the base list is u_zFar, so this program has to be given
// that value and the other cannot take it.
class GLShader_depthtile1 : public GLShader, public u_DepthMap, public u_ModelViewProjectionMatrix, public u_zFar {
public:
    // The constructor has no parameters, and with no macro bases there is only one permutation to
    // build. Whatever varies between uses has to come in through the depth map and the two other
    // uniforms.
    GLShader_depthtile1();
    // A single map is listed, so one unit is enough. A caller must bind the depth texture to the
    // unit chosen here, since the sampler stores a unit number and not a texture.
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// Without u_zFar in its bases, a call to set that uniform on this type does not compile. That
// catches at build time any code that treats the two depth tile programs as one.
class GLShader_depthtile2 : public GLShader, public u_DepthMap, public u_ModelViewProjectionMatrix {
public:
    GLShader_depthtile2();
    // Separate from the override in depthtile1 even though both programs list u_DepthMap. GL
    // stores sampler units per program object, so the assignment made for one has no effect on the
    // other.
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// The one tile program here without u_ModelViewProjectionMatrix; it lists u_ModelMatrix instead.
// It also names u_Lights before u_numLights, the reverse of the light mapping classes, so the
// slots of this pair differ between the programs that share them. Since u_lightLayer is a uniform
// and not a macro, the same compiled program serves every layer, with a new value set for each.
class GLShader_lighttile : public GLShader,
                           public u_DepthMap,
                           public u_Lights,
                           public u_numLights,
                           public u_lightLayer,
                           public u_ModelMatrix,
                           public u_zFar {
public:
    GLShader_lighttile();
    // Only u_DepthMap is listed as a map. The lights come through u_Lights, and any unit or
    // binding they need cannot be read from the map bases.
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// Lists both u_ViewOrigin and u_CameraPosition. They are separate slots, so setting one leaves the
// other at its old value. Four macros allow at most 16 combinations, with relief mapping at 8.
// That macro comes with u_ReliefDepthScale, u_ReliefOffsetBias and the normal and height maps, as
// in the other classes that list it.
class GLShader_reflection : public GLShader,
                            public u_ColorMapCube,
                            public u_NormalMap,
                            public u_HeightMap,
                            public u_TextureMatrix,
                            public u_ViewOrigin,
                            public u_ModelMatrix,
                            public u_ModelViewProjectionMatrix,
                            public u_Bones,
                            public u_ReliefDepthScale,
                            public u_ReliefOffsetBias,
                            public u_NormalScale,
                            public u_VertexInterpolation,
                            public u_CameraPosition,
                            public u_InverseLightFactor,
                            public GLDeformStage,
                            public GLCompileMacro_USE_VERTEX_SKINNING,
                            public GLCompileMacro_USE_VERTEX_ANIMATION,
                            public GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP,
                            public GLCompileMacro_USE_RELIEF_MAPPING {
public:
    GLShader_reflection();
    // GL does not allow samplers of different types to use the same texture unit in one draw. A
    // cube map sampler left on the same unit as the 2D normal or height map would make the draw
    // fail, not just look wrong.
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// The reflection program without u_Bones and skinning. Removing the eighth uniform moves
// u_ReliefDepthScale from ninth to eighth, and removing the first macro halves the later bit
// values: relief mapping goes from 8 to 4. The most combinations possible fall from 16 to 8.
class GLShader_reflectionMaterial : public GLShader,
                                    public u_ColorMapCube,
                                    public u_NormalMap,
                                    public u_HeightMap,
                                    public u_TextureMatrix,
                                    public u_ViewOrigin,
                                    public u_ModelMatrix,
                                    public u_ModelViewProjectionMatrix,
                                    public u_ReliefDepthScale,
                                    public u_ReliefOffsetBias,
                                    public u_NormalScale,
                                    public u_VertexInterpolation,
                                    public u_CameraPosition,
                                    public u_InverseLightFactor,
                                    public GLDeformStage,
                                    public GLCompileMacro_USE_VERTEX_ANIMATION,
                                    public GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP,
                                    public GLCompileMacro_USE_RELIEF_MAPPING {
public:
    GLShader_reflectionMaterial();
    // Needs the same three units as the reflection program, because skinning adds no map. Callers
    // that share texture binding code between the two depend on both overrides choosing the same
    // numbers.
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// u_UseCloudMap is a uniform and there is no macro, so drawing with or without clouds uses one
// compiled program. The value stays in the program between draws, so a sky without clouds has to
// clear it explicitly after one that had them. No deform stage or vertex animation is listed.
class GLShader_skybox : public GLShader,
                        public u_ColorMapCube,
                        public u_CloudMap,
                        public u_TextureMatrix,
                        public u_ViewOrigin,
                        public u_CloudHeight,
                        public u_UseCloudMap,
                        public u_AlphaThreshold,
                        public u_ModelMatrix,
                        public u_ModelViewProjectionMatrix,
                        public u_InverseLightFactor {
public:
    GLShader_skybox();
    // Both samplers need a unit even when no cloud map is in use. GL judges conflicts by the
    // active samplers of the program and not by the branch a uniform selects, so a cube and a 2D
    // sampler sharing a unit would still break the draw.
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// The base list equals that of the skybox program, entry for entry, so the slots agree too. The
// types are still unrelated: a pointer to one does not convert to the other, and each object has
// its own uniform values.
class GLShader_skyboxMaterial : public GLShader,
                                public u_ColorMapCube,
                                public u_CloudMap,
                                public u_TextureMatrix,
                                public u_ViewOrigin,
                                public u_CloudHeight,
                                public u_UseCloudMap,
                                public u_AlphaThreshold,
                                public u_ModelMatrix,
                                public u_ModelViewProjectionMatrix,
                                public u_InverseLightFactor {
public:
    GLShader_skyboxMaterial();
    // A map added to one of the two skybox classes has to be added to the other as well if their
    // lists are to stay equal, and both overrides then need the new unit.
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// Two macros give at most four combinations: 0 for neither, 1 for skinning, 2 for animation and 3
// for both. Three fog uniforms, u_FogDistanceVector, u_FogDepthVector and u_FogEyeT, close the
// uniform list, so taking u_Bones out moves all of them.
class GLShader_fogBrume3 : public GLShader,
                           public u_ColorMap,
                           public u_ModelMatrix,
                           public u_ModelViewProjectionMatrix,
                           public u_InverseLightFactor,
                           public u_Color,
                           public u_Bones,
                           public u_VertexInterpolation,
                           public u_FogDistanceVector,
                           public u_FogDepthVector,
                           public u_FogEyeT,
                           public GLDeformStage,
                           public GLCompileMacro_USE_VERTEX_SKINNING,
                           public GLCompileMacro_USE_VERTEX_ANIMATION {
public:
    GLShader_fogBrume3();
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// With skinning removed, vertex animation is the only macro and its value is 1, where the
// fogBrume3 program uses 2 for it. Mask 1 is valid in both classes but selects different code, so
// a mask passed to the wrong one would go unnoticed. The fog vectors sit one slot earlier, at
// seventh to ninth.
class GLShader_fogBrume3Material : public GLShader,
                                   public u_ColorMap,
                                   public u_ModelMatrix,
                                   public u_ModelViewProjectionMatrix,
                                   public u_InverseLightFactor,
                                   public u_Color,
                                   public u_VertexInterpolation,
                                   public u_FogDistanceVector,
                                   public u_FogDepthVector,
                                   public u_FogEyeT,
                                   public GLDeformStage,
                                   public GLCompileMacro_USE_VERTEX_ANIMATION {
public:
    GLShader_fogBrume3Material();
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// Has u_DepthMap and u_UnprojectMatrix where the other fog programs have u_ModelMatrix and the
// deform stage. It has no macros, so it exists in one permutation. u_FogEyeT is absent too, and
// code that fills the fog uniforms for several programs must leave it out here.
class GLShader_fogGlobal : public GLShader,
                           public u_ColorMap,
                           public u_DepthMap,
                           public u_ViewOrigin,
                           public u_ViewMatrix,
                           public u_ModelViewProjectionMatrix,
                           public u_UnprojectMatrix,
                           public u_InverseLightFactor,
                           public u_Color,
                           public u_FogDistanceVector,
                           public u_FogDepthVector {
public:
    GLShader_fogGlobal();
    // The color map and the depth map need two different units. On a shared unit the program would
    // read one texture for both and still run, so the mistake would show only in the picture.
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// Lists a height map but neither the relief macro nor the one for a height map stored in the
// normal map, so no permutation bit here tells the two layouts apart. The model-view and
// projection matrices are taken in transposed form through their own uniforms. Passing the
// untransposed matrices would raise no GL error and simply give wrong results.
class GLShader_heatHaze : public GLShader,
                          public u_CurrentMap,
                          public u_NormalMap,
                          public u_HeightMap,
                          public u_TextureMatrix,
                          public u_ViewOrigin,
                          public u_ViewUp,
                          public u_DeformMagnitude,
                          public u_ModelMatrix,
                          public u_ModelViewProjectionMatrix,
                          public u_ModelViewMatrixTranspose,
                          public u_ProjectionMatrixTranspose,
                          public u_ColorModulate,
                          public u_Color,
                          public u_Bones,
                          public u_NormalScale,
                          public u_VertexInterpolation,
                          public GLDeformStage,
                          public GLCompileMacro_USE_VERTEX_SKINNING,
                          public GLCompileMacro_USE_VERTEX_ANIMATION {
public:
    GLShader_heatHaze();
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// The heat haze program without u_Bones and skinning. u_NormalScale moves from fifteenth to
// fourteenth, and the animation macro goes from value 2 to value 1, leaving two possible
// combinations instead of four.
class GLShader_heatHazeMaterial : public GLShader,
                                  public u_CurrentMap,
                                  public u_NormalMap,
                                  public u_HeightMap,
                                  public u_TextureMatrix,
                                  public u_ViewOrigin,
                                  public u_ViewUp,
                                  public u_DeformMagnitude,
                                  public u_ModelMatrix,
                                  public u_ModelViewProjectionMatrix,
                                  public u_ModelViewMatrixTranspose,
                                  public u_ProjectionMatrixTranspose,
                                  public u_ColorModulate,
                                  public u_Color,
                                  public u_NormalScale,
                                  public u_VertexInterpolation,
                                  public GLDeformStage,
                                  public GLCompileMacro_USE_VERTEX_ANIMATION {
public:
    GLShader_heatHazeMaterial();
    // u_CurrentMap, u_NormalMap and u_HeightMap each need a unit. A unit number must lie below the
    // limit GL reports for combined texture units, or setting the sampler raises an error and
    // leaves the old value.
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// Three classes share this exact list of one map and one matrix: this one, its Material
// counterpart and the shadow map debug program. What tells them apart in C++ is only the type, so
// each global must point to an object of its own class.
class GLShader_screen : public GLShader, public u_CurrentMap, public u_ModelViewProjectionMatrix {
public:
    GLShader_screen();
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// Kept as its own type although it lists the same bases as the screen program. The distinct type
// gives it its own pointer, its own uniform values and its own place for later bases that the
// other program should not get.
class GLShader_screenMaterial : public GLShader, public u_CurrentMap, public u_ModelViewProjectionMatrix {
public:
    GLShader_screenMaterial();
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// Scales by u_InverseLightFactor and not by the u_LightFactor that the camera effects program
// lists. The two names are different uniforms, and code that feeds one the value meant for the
// other would still compile.
class GLShader_contrast : public GLShader,
                          public u_ColorMap,
                          public u_ModelViewProjectionMatrix,
                          public u_InverseLightFactor {
public:
    GLShader_contrast();
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// Takes u_ModelViewMatrix next to the combined matrix. Both depend on the same model and view, so
// a caller has to set them together; updating only one would mix two different transforms in one
// draw.
class GLShader_portal : public GLShader,
                        public u_CurrentMap,
                        public u_ModelViewMatrix,
                        public u_ModelViewProjectionMatrix,
                        public u_InversePortalRange {
public:
    GLShader_portal();
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// u_DeformMagnitude appears without GLDeformStage, so that uniform does not mean the program
// deforms vertices through the stage. The blur programs do the same. u_InverseGamma and
// u_LightFactor are uniforms, so changing them needs no new permutation.
class GLShader_cameraEffects : public GLShader,
                               public u_ColorMap3D,
                               public u_CurrentMap,
                               public u_ColorModulate,
                               public u_TextureMatrix,
                               public u_ModelViewProjectionMatrix,
                               public u_LightFactor,
                               public u_DeformMagnitude,
                               public u_InverseGamma {
public:
    GLShader_cameraEffects();
    // Units have to keep u_ColorMap3D apart from u_CurrentMap. A 3D and a 2D sampler on the same
    // unit are a GL error at draw time.
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// The list is identical to that of blurY, so both take the same four uniforms in the same slots.
// Running one after the other requires setting the values on each program, because nothing carries
// over from the first to the second.
class GLShader_blurX : public GLShader,
                       public u_ColorMap,
                       public u_ModelViewProjectionMatrix,
                       public u_DeformMagnitude,
                       public u_TexScale {
public:
    GLShader_blurX();
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// A separate class rather than a permutation of blurX, so switching direction means changing
// program, not setting a macro. A uniform added to only one of the pair ends the match between
// their slots.
class GLShader_blurY : public GLShader,
                       public u_ColorMap,
                       public u_ModelViewProjectionMatrix,
                       public u_DeformMagnitude,
                       public u_TexScale {
public:
    GLShader_blurY();
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// Handles directional and other lights in one class through LIGHT_DIRECTIONAL, whereas forward
// lighting uses a class per kind of light. That macro is third, with value 4, so a skinned caster
// under a directional light has the mask 1 + 4 = 5. u_LightOrigin and u_LightRadius are listed for
// all eight combinations, whichever of them reads the values.
class GLShader_shadowFill : public GLShader,
                            public u_ColorMap,
                            public u_TextureMatrix,
                            public u_ViewOrigin,
                            public u_AlphaThreshold,
                            public u_LightOrigin,
                            public u_LightRadius,
                            public u_ModelMatrix,
                            public u_ModelViewProjectionMatrix,
                            public u_Color,
                            public u_Bones,
                            public u_VertexInterpolation,
                            public GLDeformStage,
                            public GLCompileMacro_USE_VERTEX_SKINNING,
                            public GLCompileMacro_USE_VERTEX_ANIMATION,
                            public GLCompileMacro_LIGHT_DIRECTIONAL {
public:
    GLShader_shadowFill();
    // u_ColorMap is the only map, listed together with u_AlphaThreshold and u_TextureMatrix. The
    // same unit serves all permutations unless the record passed in says otherwise.
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// Lists the same two uniforms as the screen programs, with the map to show passed as u_CurrentMap.
// No light or shadow uniform is available here, so which map appears depends only on what the
// caller binds.
class GLShader_debugShadowMap : public GLShader, public u_CurrentMap, public u_ModelViewProjectionMatrix {
public:
    GLShader_debugShadowMap();
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// Lists no deform stage, bones or vertex macros, so those features cannot be requested for this
// program. The two macros allow four combinations, with relief mapping at 2, against 128 in the
// light mapping program. Seven maps need units. The light grid maps come with u_LightGridOrigin
// and u_LightGridScale, which have to describe the same grid as the bound textures.
class GLShader_liquid : public GLShader,
                        public u_CurrentMap,
                        public u_DepthMap,
                        public u_NormalMap,
                        public u_PortalMap,
                        public u_LightGrid1,
                        public u_LightGrid2,
                        public u_HeightMap,
                        public u_TextureMatrix,
                        public u_ViewOrigin,
                        public u_RefractionIndex,
                        public u_ModelMatrix,
                        public u_ModelViewProjectionMatrix,
                        public u_UnprojectMatrix,
                        public u_FresnelPower,
                        public u_FresnelScale,
                        public u_FresnelBias,
                        public u_ReliefDepthScale,
                        public u_ReliefOffsetBias,
                        public u_NormalScale,
                        public u_FogDensity,
                        public u_FogColor,
                        public u_SpecularExponent,
                        public u_LightGridOrigin,
                        public u_LightGridScale,
                        public GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP,
                        public GLCompileMacro_USE_RELIEF_MAPPING {
public:
    GLShader_liquid();
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// The one Material class that adds a map to its counterpart. u_LightTiles stands after u_FogColor,
// away from the other maps, so a reader counting only the leading maps finds seven where eight
// need units. It is the twenty-second uniform and moves u_SpecularExponent and both light grid
// uniforms one slot later. The macros are the same in both liquid classes, so here the masks do
// agree.
class GLShader_liquidMaterial : public GLShader,
                                public u_CurrentMap,
                                public u_DepthMap,
                                public u_NormalMap,
                                public u_PortalMap,
                                public u_LightGrid1,
                                public u_LightGrid2,
                                public u_HeightMap,
                                public u_TextureMatrix,
                                public u_ViewOrigin,
                                public u_RefractionIndex,
                                public u_ModelMatrix,
                                public u_ModelViewProjectionMatrix,
                                public u_UnprojectMatrix,
                                public u_FresnelPower,
                                public u_FresnelScale,
                                public u_FresnelBias,
                                public u_ReliefDepthScale,
                                public u_ReliefOffsetBias,
                                public u_NormalScale,
                                public u_FogDensity,
                                public u_FogColor,
                                public u_LightTiles,
                                public u_SpecularExponent,
                                public u_LightGridOrigin,
                                public u_LightGridScale,
                                public GLCompileMacro_USE_HEIGHTMAP_IN_NORMALMAP,
                                public GLCompileMacro_USE_RELIEF_MAPPING {
public:
    GLShader_liquidMaterial();
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// The depth map is listed without u_zFar or an unprojection uniform, so the shader gets no far
// plane distance from here. Anything beyond raw depth and u_blurVec would need a further base.
class GLShader_motionblur : public GLShader,
                            public u_ColorMap,
                            public u_DepthMap,
                            public u_ModelViewProjectionMatrix,
                            public u_blurVec {
public:
    GLShader_motionblur();
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// Takes u_UnprojectionParams, which is a different uniform from the u_UnprojectMatrix of the
// liquid and global fog programs. u_zFar is shared by name with depthtile1 and lighttile, yet has
// to be set on each of the three.
class GLShader_ssao : public GLShader,
                      public u_DepthMap,
                      public u_ModelViewProjectionMatrix,
                      public u_UnprojectionParams,
                      public u_zFar {
public:
    GLShader_ssao();
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// There is no uniform for the image size or its reciprocal, so a caller has nothing of that kind
// to update here when the view is resized.
class GLShader_fxaa : public GLShader, public u_ColorMap, public u_ModelViewProjectionMatrix {
public:
    GLShader_fxaa();
    void SetSamplerUnits(shaderProgram_t& record) const override;
};

// The program of each kind the current start created, or null; the program list owns them.
extern GLShader_generic2D* gl_generic2DShader;
// Each pointer has the exact class type, because the uniform and macro bases are not reachable
// through a plain GLShader pointer. Since the pointers own nothing, deleting through one would
// leave the owning list with a dangling entry.
extern GLShader_generic* gl_genericShader;
extern GLShader_lightMapping* gl_lightMappingShader;
// The generic and Material pointers are independent, and one may be null while the other is set.
// Code choosing between them has to check the pointer it is about to use.
extern GLShader_genericMaterial* gl_genericMaterialShader;
extern GLShader_lightMappingMaterial* gl_lightMappingMaterialShader;
// Any of these may be null when the current start did not create the program, so a caller must
// know that its feature is active or test the pointer before use.
extern GLShader_clearSurfaces* gl_clearSurfacesShader;
extern GLShader_processSurfaces* gl_processSurfacesShader;
extern GLShader_depthReduction* gl_depthReductionShader;
extern GLShader_cull* gl_cullShader;
// Three pointers of unrelated types cover forward lighting. Code that selects one by light kind
// needs a branch for each, because only the shared GLShader part has a common type.
extern GLShader_forwardLighting_projXYZ* gl_forwardLighting_projXYZShader;
extern GLShader_forwardLighting_omniXYZ* gl_forwardLighting_omniXYZShader;
extern GLShader_forwardLighting_directionalSun* gl_forwardLighting_directionalSunShader;
extern GLShader_depthtile1* gl_depthtile1Shader;
extern GLShader_depthtile2* gl_depthtile2Shader;
extern GLShader_lighttile* gl_lighttileShader;
extern GLShader_reflection* gl_reflectionShader;
extern GLShader_reflectionMaterial* gl_reflectionMaterialShader;
extern GLShader_skybox* gl_skyboxShader;
extern GLShader_skyboxMaterial* gl_skyboxMaterialShader;
extern GLShader_fogBrume3* gl_fogBrume3Shader;
extern GLShader_fogBrume3Material* gl_fogBrume3MaterialShader;
extern GLShader_fogGlobal* gl_fogGlobalShader;
extern GLShader_heatHaze* gl_heatHazeShader;
extern GLShader_heatHazeMaterial* gl_heatHazeMaterialShader;
extern GLShader_screen* gl_screenShader;
extern GLShader_screenMaterial* gl_screenMaterialShader;
extern GLShader_contrast* gl_contrastShader;
extern GLShader_portal* gl_portalShader;
extern GLShader_cameraEffects* gl_cameraEffectsShader;
extern GLShader_blurX* gl_blurXShader;
extern GLShader_blurY* gl_blurYShader;
extern GLShader_shadowFill* gl_shadowFillShader;
extern GLShader_debugShadowMap* gl_debugShadowMapShader;
extern GLShader_liquid* gl_liquidShader;
extern GLShader_liquidMaterial* gl_liquidMaterialShader;
extern GLShader_motionblur* gl_motionblurShader;
extern GLShader_ssao* gl_ssaoShader;
// Adding a program takes a class, a declaration here, one matching definition and a line in the
// clearing function. If the last is forgotten, the pointer keeps its old address after the owning
// list has destroyed the object, and a null test no longer protects the caller.
extern GLShader_fxaa* gl_fxaaShader;

// Sets every reference above to null.
void GLSL_ClearProgramReferences();
