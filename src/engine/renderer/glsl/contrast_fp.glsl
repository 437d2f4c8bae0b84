/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* contrast_fp.glsl */

uniform sampler2D u_ColorMap;
uniform float u_InverseLightFactor;

DECLARE_OUTPUT(vec4)

// Only what is brighter than the threshold survives, rescaled to the whole range.
vec4 BrightPass(vec4 color)
{
	const float threshold = 0.71;
	float luminance = dot(color.rgb, vec3(0.2126, 0.7152, 0.0722));
	return color * clamp((luminance - threshold) / (1.0 - threshold), 0.0, 1.0);
}

void main()
{
	// The target is a quarter of the screen on each side.
	vec2 texel = 1.0 / r_FBufSize;
	vec2 st = gl_FragCoord.st * 4.0 * texel;

	vec4 color = BrightPass(texture2D(u_ColorMap, st + vec2(-1.0, -1.0) * texel));
	color += BrightPass(texture2D(u_ColorMap, st + vec2(-1.0, 1.0) * texel));
	color += BrightPass(texture2D(u_ColorMap, st + vec2(1.0, 1.0) * texel));
	color += BrightPass(texture2D(u_ColorMap, st + vec2(1.0, -1.0) * texel));

	outputColor = color * 0.25 * u_InverseLightFactor;
}
