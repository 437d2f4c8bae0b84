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
	// A table of weight 0 adds nothing: the same for every pixel, so skipping its lookup costs
	// no divergence, and most scenes weigh one table alone.
	vec3 graded = vec3(0.0);
	for (int slot = 0; slot < 4; slot++) {
		float weight = u_ColorModulate[slot];
		if (weight != 0.0)
			graded += weight * texture3D(u_ColorMap3D, coords + vec3(0.0, 0.0, 0.25 * float(slot))).rgb;
	}
	color.rgb = graded;
#endif

	color.rgb = pow(color.rgb, vec3(u_InverseGamma));
	outputColor = color;
}
