/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* generic_fp.glsl */

#define GENERIC_GLSL

uniform sampler2D u_ColorMap;
uniform sampler2D u_DepthMap;
uniform float u_AlphaThreshold;
uniform float u_InverseLightFactor;
#if defined(USE_MATERIAL_SYSTEM)
uniform bool u_ShowTris;
uniform vec3 u_MaterialColour;
#endif

IN(smooth) vec2 var_TexCoords;
IN(smooth) vec4 var_Color;
#if defined(USE_DEPTH_FADE)
IN(smooth) vec2 var_FadeDepth;
#endif

DECLARE_OUTPUT(vec4)

// The threshold is the one u_AlphaThreshold::SetUniform_AlphaTest gives: alpha fails when it
// lies within 1 of the threshold's opposite. 1.5 (no test) keeps every alpha, 1.0 keeps alpha
// above 0, 0.5 keeps alpha from 128/255, -1.5 keeps alpha below 128/255.
bool AlphaTestFails(float alpha)
{
	return abs(alpha + u_AlphaThreshold) <= 1.0;
}

void main()
{
#insert material_fp

#if defined(USE_MATERIAL_SYSTEM)
	if (u_ShowTris) {
		outputColor = vec4(u_MaterialColour, 1.0);
		return;
	}
#endif

	vec4 color = texture2D(u_ColorMap, var_TexCoords);
	if (AlphaTestFails(color.a))
		discard;

#if defined(USE_DEPTH_FADE)
	float depth = texture2D(u_DepthMap, gl_FragCoord.st / r_FBufSize).x;
	float fadeDepth = 0.5 * var_FadeDepth.x / var_FadeDepth.y + 0.5;
	color.a *= smoothstep(gl_FragCoord.z, fadeDepth, depth);
#endif

#if !defined(GENERIC_2D)
	color.rgb *= u_InverseLightFactor;
#endif
	color *= var_Color;
	outputColor = color;

#if defined(r_showVertexColors)
	outputColor = var_Color;
#elif defined(r_showGlobalMaterials) && defined(USE_MATERIAL_SYSTEM)
	outputColor.rgb = u_MaterialColour;
#endif
}
