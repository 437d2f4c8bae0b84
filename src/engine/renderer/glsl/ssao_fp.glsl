/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* ssao_fp.glsl */

uniform sampler2D u_DepthMap;
uniform vec3 u_UnprojectionParams;
uniform vec3 u_zFar;

DECLARE_OUTPUT(vec4)

float ViewDepth(vec2 st)
{
	float depth = texture2D(u_DepthMap, st).r;
	return u_UnprojectionParams.x / (depth * u_UnprojectionParams.y - u_UnprojectionParams.z);
}

// How much nearer surfaces at these depths hide the centre: only what is in front and not
// too far in front counts.
float Occlusion(float center, vec4 depths, float range)
{
	vec4 difference = center - depths;
	vec4 inFront = clamp(difference / (0.25 * range), 0.0, 1.0);
	vec4 tooFar = clamp((difference - range) / range, 0.0, 1.0);
	return dot(inFront * (1.0 - tooFar), vec4(0.25));
}

void main()
{
	vec2 texel = 1.0 / r_FBufSize;
	vec2 st = gl_FragCoord.st * texel;
	float center = ViewDepth(st);
	float spread = max(1.0, 100.0 / center);
	float range = 0.01 * u_zFar.z;

	// Neighbouring pixels use the two offset sets alternately, in a checkerboard.
	float checker = mod(floor(gl_FragCoord.x) + floor(gl_FragCoord.y), 2.0);

	float occlusion = 0.0;
	for (int i = 0; i < 6; i++) {
		float angle = (float(i) + 0.5 * checker) * 1.04719755;
		vec2 offset = vec2(cos(angle), sin(angle)) * spread * (1.0 + float(i)) * texel;
		vec2 across = vec2(-offset.y, offset.x);
		vec4 depths = vec4(ViewDepth(st + offset), ViewDepth(st - offset), ViewDepth(st + across), ViewDepth(st - across));
		occlusion += Occlusion(center, depths, range);
	}

	outputColor = vec4(vec3(1.0 - occlusion / 6.0), 1.0);
}
