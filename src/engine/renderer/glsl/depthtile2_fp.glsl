/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* depthtile2_fp.glsl */

uniform sampler2D u_DepthMap;

DECLARE_OUTPUT(vec4)

// One texel per light tile, from the 4x4 texels of the first pass that the tile covers.
void main()
{
	vec2 corner = floor(gl_FragCoord.st) * r_tileStep;
	vec2 texel = 4.0 / r_FBufSize;
	float nearest = 1.0e30;
	float farthest = 0.0;
	float sum = 0.0;

	for (int y = 0; y < 4; y++) {
		for (int x = 0; x < 4; x++) {
			vec4 bounds = texture2D(u_DepthMap, corner + (vec2(float(x), float(y)) + 0.5) * texel);
			nearest = min(nearest, bounds.x);
			farthest = max(farthest, bounds.y);
			sum += bounds.x + bounds.y;
		}
	}

	outputColor = vec4(nearest, farthest, sum / 32.0, 1.0);
}
