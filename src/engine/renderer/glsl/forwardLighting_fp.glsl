/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* forwardLighting_fp.glsl */

// Stand-in until the back end gives these inputs their meaning: it declares the interface
// and writes a plain result.
#if defined(LIGHT_DIRECTIONAL)
uniform sampler2D u_ShadowMap0;
uniform sampler2D u_ShadowMap1;
uniform sampler2D u_ShadowMap2;
uniform sampler2D u_ShadowMap3;
uniform sampler2D u_ShadowMap4;
uniform sampler2D u_ShadowClipMap0;
uniform sampler2D u_ShadowClipMap1;
uniform sampler2D u_ShadowClipMap2;
uniform sampler2D u_ShadowClipMap3;
uniform sampler2D u_ShadowClipMap4;
#elif defined(LIGHT_PROJ)
uniform sampler2D u_ShadowMap0;
uniform sampler2D u_ShadowClipMap0;
#else
uniform samplerCube u_ShadowMap;
uniform samplerCube u_ShadowClipMap;
#endif
uniform sampler2D u_DiffuseMap;
uniform sampler2D u_MaterialMap;
uniform sampler2D u_AttenuationMapXY;
uniform sampler2D u_AttenuationMapZ;
uniform sampler2D u_RandomMap;
uniform float u_AlphaThreshold;
uniform vec3 u_ViewOrigin;
uniform vec3 u_LightOrigin;
uniform vec3 u_LightDir;
uniform vec3 u_LightColor;
uniform float u_LightRadius;
uniform float u_LightScale;
uniform float u_InverseLightFactor;
uniform float u_ShadowTexelSize;
uniform float u_ShadowBlur;
uniform mat4 u_ShadowMatrix[MAX_SHADOWMAPS];
uniform vec4 u_ShadowParallelSplitDistances;
uniform mat4 u_ViewMatrix;

IN(smooth) vec3 var_Position;
IN(smooth) vec4 var_TexCoords;
IN(smooth) vec4 var_TexAttenuation;
IN(smooth) vec4 var_Tangent;
IN(smooth) vec4 var_Binormal;
IN(smooth) vec4 var_Normal;
IN(smooth) vec4 var_Color;

DECLARE_OUTPUT(vec4)

#insert computeLight_fp
#insert reliefMapping_fp

void main()
{
	float shadow = 1.0;
	// The shadow filters read these settings with the preprocessor: the constants are
	// declared beside a define named after them.
#if defined(r_PCFSamples_defined)
	shadow *= r_PCFSamples > 0.0 ? 1.0 : 0.0;
#endif
#if defined(r_lightBleedReduction_defined)
	shadow *= r_lightBleedReduction >= 0.0 ? 1.0 : 0.0;
#endif
	outputColor = texture2D(u_DiffuseMap, var_TexCoords.st) * var_Color * shadow;
}
