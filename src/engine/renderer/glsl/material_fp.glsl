/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* material_fp.glsl */

// Inserted at the start of main. With bindless textures the material system hands each
// sampler over as a handle named after it with _initial; from here on the plain name is the
// sampler made from that handle, for the samplers of the source family that inserts this
// piece. A name that stands for the construction works on every compiler, where a local
// sampler variable does not.
#if defined(USE_MATERIAL_SYSTEM) && defined(HAVE_ARB_bindless_texture)

#if defined(COMPUTELIGHT_GLSL)
#if defined(USE_REFLECTIVE_SPECULAR)
	#define u_EnvironmentMap0 samplerCube(u_EnvironmentMap0_initial)
	#define u_EnvironmentMap1 samplerCube(u_EnvironmentMap1_initial)
#endif
	#define u_LightTiles usampler3D(u_LightTiles_initial)
#endif

#if defined(FOGBRUME3_GLSL)
	#define u_ColorMap sampler2D(u_ColorMap_initial)
#endif

#if defined(GENERIC_GLSL)
	#define u_ColorMap sampler2D(u_ColorMap_initial)
#if defined(USE_DEPTH_FADE)
	#define u_DepthMap sampler2D(u_DepthMap_initial)
#endif
#endif

#if defined(HEATHAZE_GLSL)
	#define u_CurrentMap sampler2D(u_CurrentMap_initial)
#endif

#if defined(LIGHTMAPPING_GLSL)
	#define u_DiffuseMap sampler2D(u_DiffuseMap_initial)
	#define u_MaterialMap sampler2D(u_MaterialMap_initial)
	#define u_GlowMap sampler2D(u_GlowMap_initial)
	#define u_LightMap sampler2D(u_LightMap_initial)
	#define u_DeluxeMap sampler2D(u_DeluxeMap_initial)
#if defined(USE_GRID_LIGHTING)
	#define u_LightGrid1 sampler3D(u_LightGrid1_initial)
#endif
#if defined(USE_GRID_DELUXE_MAPPING)
	#define u_LightGrid2 sampler3D(u_LightGrid2_initial)
#endif
#endif

#if defined(LIQUID_GLSL)
	#define u_CurrentMap sampler2D(u_CurrentMap_initial)
	#define u_PortalMap sampler2D(u_PortalMap_initial)
	#define u_DepthMap sampler2D(u_DepthMap_initial)
#endif

#if defined(REFLECTION_CB_GLSL)
	#define u_ColorMapCube samplerCube(u_ColorMapCube_initial)
#endif

#if defined(RELIEFMAPPING_GLSL)
#if defined(r_normalMapping) || defined(USE_HEIGHTMAP_IN_NORMALMAP)
	#define u_NormalMap sampler2D(u_NormalMap_initial)
#endif
#if defined(USE_RELIEF_MAPPING) && !defined(USE_HEIGHTMAP_IN_NORMALMAP)
	#define u_HeightMap sampler2D(u_HeightMap_initial)
#endif
#endif

#if defined(SCREEN_GLSL)
	#define u_CurrentMap sampler2D(u_CurrentMap_initial)
#endif

#if defined(SKYBOX_GLSL)
	#define u_ColorMapCube samplerCube(u_ColorMapCube_initial)
	#define u_CloudMap sampler2D(u_CloudMap_initial)
#endif

#endif

#if defined(USE_HEIGHTMAP_IN_NORMALMAP)
	// The height is the normal map's alpha, with or without bindless handles.
	#define u_HeightMap u_NormalMap
#endif
