/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* lightMapping_fp.glsl */

// Stand-in until the back end gives these inputs their meaning: it declares the interface
// and writes a plain result.
#define LIGHTMAPPING_GLSL

uniform sampler2D u_DiffuseMap;
uniform sampler2D u_MaterialMap;
uniform sampler2D u_LightMap;
uniform sampler2D u_DeluxeMap;
uniform sampler2D u_GlowMap;
uniform sampler3D u_LightGrid1;
uniform sampler3D u_LightGrid2;
uniform vec3 u_LightGridOrigin;
uniform vec3 u_LightGridScale;
uniform float u_AlphaThreshold;
uniform vec3 u_ViewOrigin;
uniform float u_InverseLightFactor;

IN(smooth) vec3 var_Position;
IN(smooth) vec2 var_TexCoords;
IN(smooth) vec2 var_TexLight;
IN(smooth) vec3 var_Normal;
IN(smooth) vec4 var_Color;

DECLARE_OUTPUT(vec4)

#insert computeLight_fp
#insert reliefMapping_fp

void main()
{
#insert material_fp

	vec4 color = texture2D(u_DiffuseMap, var_TexCoords) * var_Color;

	// Each permutation reads the light inputs its macros select, so that their samplers stay
	// in the linked program.
#if defined(USE_GRID_LIGHTING)
	color.rgb *= texture3D(u_LightGrid1, (var_Position - u_LightGridOrigin) * u_LightGridScale).rgb;
#else
	color.rgb *= texture2D(u_LightMap, var_TexLight).rgb;
#endif
#if defined(USE_GRID_DELUXE_MAPPING)
	color.rgb *= texture3D(u_LightGrid2, (var_Position - u_LightGridOrigin) * u_LightGridScale).a;
#elif defined(USE_DELUXE_MAPPING)
	color.rgb *= texture2D(u_DeluxeMap, var_TexLight).a;
#endif
#if defined(USE_RELIEF_MAPPING)
	color.a *= texture2D(u_HeightMap, var_TexCoords).a;
#endif

	outputColor = color;
}
