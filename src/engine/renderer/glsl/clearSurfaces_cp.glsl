/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* clearSurfaces_cp.glsl */

// Zeroes the draw counters of every view of one frame before its culling pass counts again.
#insert common_cp

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(std430, binding = 4) writeonly restrict buffer atomicCommandCountersBuffer {
	uint atomicCommandCounters[];
};

uniform uint u_Frame;

void main()
{
	uint counters = uint(MAX_COMMAND_COUNTERS * MAX_VIEWS);
	uint id = GLOBAL_INVOCATION_ID;
	if (id >= counters)
		return;
	atomicCommandCounters[u_Frame * counters + id] = 0u;
}
