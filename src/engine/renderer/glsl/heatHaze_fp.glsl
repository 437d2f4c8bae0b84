/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* heatHaze_fp.glsl */

#define HEATHAZE_GLSL

uniform sampler2D u_CurrentMap;

IN(smooth) vec2 var_TexCoords;
IN(smooth) float var_Deform;

DECLARE_OUTPUT(vec4)

#insert reliefMapping_fp

void main()
{
#insert material_fp

	// The frame behind, looked up where the normal map's tilt points: a flat normal leaves it
	// as it is.
	vec3 normal = NormalInTangentSpace(var_TexCoords);
	vec2 st = gl_FragCoord.st / r_FBufSize + normal.xy * var_Deform;
	outputColor = texture2D(u_CurrentMap, st);
}
