/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* processSurfaces_cp.glsl */

// Compacts the enabled surface commands of one batch into the culled commands of its
// material and counts them: the count is the draw count of the material's indirect draw.
#insert common_cp

#if defined(HAVE_KHR_shader_subgroup_basic) && defined(HAVE_KHR_shader_subgroup_arithmetic)
	#define HAVE_processSurfaces_subgroup
#endif

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(std430, binding = 2) readonly restrict buffer surfaceCommandsSSBO {
	SurfaceCommand surfaceCommands[];
};

layout(std430, binding = 3) writeonly restrict buffer culledCommandsSSBO {
	GLIndirectCommand culledCommands[];
};

// Pair b = {material's global id, material's first batch} of batch b, two pairs a row as
// std140 pads an array of uvec2 to 16 bytes a row.
layout(std140, binding = 0) uniform ub_SurfaceBatches {
	uvec4 surfaceBatches[MAX_SURFACE_COMMAND_BATCHES / 2];
};

layout(std430, binding = 4) restrict buffer atomicCommandCountersBuffer {
	uint atomicCommandCounters[];
};

uniform uint u_Frame;
uniform uint u_ViewID;
uniform uint u_SurfaceCommandsOffset;

#if defined(HAVE_processSurfaces_subgroup)
// One slot base per subgroup of the group, handed from its elected lane to the others.
shared uint subgroupBases[64];
#endif

void main()
{
	uint batch = GLOBAL_GROUP_ID;
	uvec4 row = surfaceBatches[batch / 2u];
	uvec2 pair = batch % 2u == 0u ? row.xy : row.zw;
	uint counter = pair.x + uint(MAX_COMMAND_COUNTERS) * (uint(MAX_VIEWS) * u_Frame + u_ViewID);
	SurfaceCommand command = surfaceCommands[GLOBAL_INVOCATION_ID + u_SurfaceCommandsOffset];

#if defined(HAVE_processSurfaces_subgroup)
	// One atomic per subgroup instead of one per enabled command.
	uint enabled = command.enabled ? 1u : 0u;
	uint before = subgroupExclusiveAdd(enabled);
	uint total = subgroupAdd(enabled);
	if (subgroupElect())
		subgroupBases[gl_SubgroupID] = atomicAdd(atomicCommandCounters[counter], total);
	subgroupMemoryBarrierShared();
	subgroupBarrier();
	if (!command.enabled)
		return;
	uint slot = subgroupBases[gl_SubgroupID] + before;
#else
	if (!command.enabled)
		return;
	uint slot = atomicAdd(atomicCommandCounters[counter], 1u);
#endif

	IndirectCompactCommand draw = command.drawCommand;
	culledCommands[slot + pair.y * gl_WorkGroupSize.x + u_SurfaceCommandsOffset]
		= GLIndirectCommand(draw.count, 1u, draw.firstIndex, 0, draw.baseInstance);
}
