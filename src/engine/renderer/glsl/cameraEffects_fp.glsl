/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* cameraEffects_fp.glsl */

uniform sampler2D u_CurrentMap;
uniform sampler3D u_ColorMap3D;
uniform vec4 u_ColorModulate;
uniform float u_LightFactor;
uniform float u_InverseGamma;

IN(smooth) vec2 var_TexCoords;

DECLARE_OUTPUT(vec4)

void main()
{
	vec2 st = gl_FragCoord.st / r_FBufSize;
	vec4 color = texture2D(u_CurrentMap, st);
	color.rgb *= u_LightFactor;
	color = clamp(color, 0.0, 1.0);

#if defined(r_colorGrading)
	// Four 16x16x16 grading tables stacked along r; the four weights blend them.
	vec3 coords = color.rgb * (15.0 / 16.0) + (0.5 / 16.0);
	coords.z *= 0.25;
	// A table of weight 0 adds nothing, and most scenes weigh one table alone. The loop ends
	// after the last weighted table: a bound the same for every pixel ends it early also on
	// renderers that run both sides of a branch for every pixel, as llvmpipe does.
	vec4 weights = u_ColorModulate;
	int tables = weights.w != 0.0 ? 4 : weights.z != 0.0 ? 3 : weights.y != 0.0 ? 2 : 1;
	vec3 graded = vec3(0.0);
	for (int slot = 0; slot < tables; slot++) {
		float weight = u_ColorModulate[slot];
		if (weight != 0.0)
			graded += weight * texture3D(u_ColorMap3D, coords + vec3(0.0, 0.0, 0.25 * float(slot))).rgb;
	}
	color.rgb = graded;
#endif

	color.rgb = pow(color.rgb, vec3(u_InverseGamma));
	outputColor = color;
}
