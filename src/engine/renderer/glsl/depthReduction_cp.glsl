/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* depthReduction_cp.glsl */

// One level of the depth pyramid: level 0 copies the depth buffer, every further level keeps
// the farthest of the texels below it, so that a test against it never hides what is seen.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

uniform sampler2D depthTextureInitial;
layout(r32f, binding = 1) uniform readonly image2D depthImageIn;
layout(r32f, binding = 2) uniform writeonly image2D depthImageOut;

uniform uint u_ViewWidth;
uniform uint u_ViewHeight;
uniform bool u_InitialDepthLevel;

void main()
{
	ivec2 position = ivec2(gl_GlobalInvocationID.xy);
	if (uint(position.x) >= u_ViewWidth || uint(position.y) >= u_ViewHeight)
		return;
	if (u_InitialDepthLevel) {
		imageStore(depthImageOut, position, vec4(texelFetch(depthTextureInitial, position, 0).r));
		return;
	}

	// An odd side leaves one column or row over: the last texel of the level takes it too.
	ivec2 below = imageSize(depthImageIn);
	ivec2 last = below - 1;
	ivec2 start = 2 * position;
	ivec2 end = min(start + 1, last);
	if (position.x == int(u_ViewWidth) - 1 && below.x % 2 == 1)
		end.x = last.x;
	if (position.y == int(u_ViewHeight) - 1 && below.y % 2 == 1)
		end.y = last.y;
	float depth = 0.0;
	for (int y = start.y; y <= end.y; y++) {
		for (int x = start.x; x <= end.x; x++)
			depth = max(depth, imageLoad(depthImageIn, ivec2(x, y)).r);
	}
	imageStore(depthImageOut, position, vec4(depth));
}
