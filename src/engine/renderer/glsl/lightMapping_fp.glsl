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

	outputColor = texture2D(u_DiffuseMap, var_TexCoords) * var_Color;
}
