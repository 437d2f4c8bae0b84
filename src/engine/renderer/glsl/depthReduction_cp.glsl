/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* depthReduction_cp.glsl */

// Stand-in until the back end gives these inputs their meaning: it declares the interface
// and writes a plain result.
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
	float depth;
	if (u_InitialDepthLevel)
		depth = texelFetch(depthTextureInitial, position, 0).r;
	else
		depth = imageLoad(depthImageIn, 2 * position).r;
	imageStore(depthImageOut, position, vec4(depth));
}
