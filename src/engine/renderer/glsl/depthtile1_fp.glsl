/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* depthtile1_fp.glsl */

uniform sampler2D u_DepthMap;

IN(flat) vec3 unprojectionParams;

DECLARE_OUTPUT(vec4)

float ViewDepth(float depth)
{
	return unprojectionParams.x / (depth * unprojectionParams.y - unprojectionParams.z);
}

// Each texel of the target covers a block of 4x4 depth texels.
void main()
{
	vec2 texel = 1.0 / r_FBufSize;
	vec2 corner = floor(gl_FragCoord.st) * 4.0 * texel;
	float nearest = 1.0e30;
	float farthest = 0.0;

#if defined(HAVE_ARB_texture_gather)
	for (int y = 0; y < 2; y++) {
		for (int x = 0; x < 2; x++) {
			vec4 depths = textureGather(u_DepthMap, corner + (2.0 * vec2(float(x), float(y)) + 1.0) * texel);
			for (int i = 0; i < 4; i++) {
				float depth = ViewDepth(depths[i]);
				nearest = min(nearest, depth);
				farthest = max(farthest, depth);
			}
		}
	}
#else
	for (int y = 0; y < 4; y++) {
		for (int x = 0; x < 4; x++) {
			float depth = ViewDepth(texture2D(u_DepthMap, corner + (vec2(float(x), float(y)) + 0.5) * texel).r);
			nearest = min(nearest, depth);
			farthest = max(farthest, depth);
		}
	}
#endif

	outputColor = vec4(nearest, farthest, 0.0, 1.0);
}
