/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* motionblur_fp.glsl */

uniform sampler2D u_ColorMap;
uniform sampler2D u_DepthMap;
uniform vec3 u_blurVec;

DECLARE_OUTPUT(vec4)

void main()
{
	vec2 st = gl_FragCoord.st / r_FBufSize;
	// What is far away moves further across the screen than what is near.
	float depth = texture2D(u_DepthMap, st).r;
	vec2 offset = u_blurVec.xy * depth / 6.0;

	vec4 color = vec4(0.0);
	float weight = 1.0;
	float total = 0.0;
	for (int i = 0; i < 6; i++) {
		color += weight * texture2D(u_ColorMap, st + float(i) * offset);
		total += weight;
		weight *= 0.5;
	}

	outputColor = color / total;
}
