/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* processSurfaces_cp.glsl */

// Stand-in until the back end gives these inputs their meaning: it declares the interface
// and writes a plain result.
#insert common_cp

#if defined(HAVE_KHR_shader_subgroup_basic) && defined(HAVE_KHR_shader_subgroup_arithmetic)
	#define HAVE_processSurfaces_subgroup
#endif

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(std430, binding = 3) readonly buffer surfaceCommandsSSBO {
	SurfaceCommand surfaceCommands[];
};

layout(std430, binding = 4) buffer atomicCommandCountersBuffer {
	uint atomicCommandCounters[];
};

uniform uint u_Frame;
uniform uint u_ViewID;
uniform uint u_SurfaceCommandsOffset;

void main()
{
	uint id = GLOBAL_INVOCATION_ID;
	uint enabled = surfaceCommands[u_SurfaceCommandsOffset + id].enabled ? 1u : 0u;
#if defined(HAVE_processSurfaces_subgroup)
	uint total = subgroupAdd(enabled);
	if (!subgroupElect())
		return;
#else
	uint total = enabled;
#endif
	uint batch = GLOBAL_GROUP_ID % uint(MAX_SURFACE_COMMAND_BATCHES);
	uint counter = (u_Frame * uint(MAX_VIEWS) + u_ViewID) * uint(MAX_COMMAND_COUNTERS) + batch % uint(MAX_COMMAND_COUNTERS);
	atomicAdd(atomicCommandCounters[counter % uint(MAX_VIEWFRAMES * MAX_COMMAND_COUNTERS)], total);
}
