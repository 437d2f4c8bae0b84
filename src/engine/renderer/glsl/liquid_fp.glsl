/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* liquid_fp.glsl */

// Stand-in until the back end gives these inputs their meaning: it declares the interface
// and writes a plain result.
#define LIQUID_GLSL

uniform sampler2D u_CurrentMap;
uniform sampler2D u_PortalMap;
uniform sampler2D u_DepthMap;
uniform sampler3D u_LightGrid1;
uniform sampler3D u_LightGrid2;
uniform vec3 u_ViewOrigin;
uniform float u_RefractionIndex;
uniform mat4 u_UnprojectMatrix;
uniform float u_FresnelPower;
uniform float u_FresnelScale;
uniform float u_FresnelBias;
uniform float u_FogDensity;
uniform vec3 u_FogColor;
uniform vec3 u_LightGridOrigin;
uniform vec3 u_LightGridScale;

IN(smooth) vec3 var_Position;
IN(smooth) vec2 var_TexCoords;
IN(smooth) vec3 var_Tangent;
IN(smooth) vec3 var_Binormal;
IN(smooth) vec3 var_Normal;

DECLARE_OUTPUT(vec4)

#insert computeLight_fp
#insert reliefMapping_fp

void main()
{
#insert material_fp

	outputColor = texture2D(u_CurrentMap, gl_FragCoord.st / r_FBufSize);
#if defined(USE_RELIEF_MAPPING)
	outputColor.a *= texture2D(u_HeightMap, var_TexCoords).a;
#endif
}
