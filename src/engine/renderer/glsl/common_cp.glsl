/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* common_cp.glsl */

// The formats that the world's material buffers share with the compute programs: std430
// for the storage buffers, 32-bit fields throughout.
// An element of an array of uvec4 that is read as an array of uint.
#define UINT_FROM_UVEC4_ARRAY(array, index) array[(index) / 4][(index) % 4]

// Work group and invocation numbers counted over the whole dispatch.
#define GLOBAL_GROUP_ID (gl_WorkGroupID.z * gl_NumWorkGroups.x * gl_NumWorkGroups.y \
	+ gl_WorkGroupID.y * gl_NumWorkGroups.x + gl_WorkGroupID.x)
#define GLOBAL_INVOCATION_ID (GLOBAL_GROUP_ID * gl_WorkGroupSize.x * gl_WorkGroupSize.y * gl_WorkGroupSize.z \
	+ gl_LocalInvocationIndex)

struct BoundingSphere {
	vec3 origin;
	float radius;
};

// Until a world is prepared for the material system a surface has no commands.
#if MAX_SURFACE_COMMANDS > 0
struct SurfaceDescriptor {
	BoundingSphere boundingSphere;
	uint surfaceCommandIDs[MAX_SURFACE_COMMANDS];
};
#endif

struct PortalSurface {
	BoundingSphere boundingSphere;
	uint drawSurfID;
	float distance;
	vec2 padding;
};

struct GLIndirectCommand {
	uint count;
	uint instanceCount;
	uint firstIndex;
	int baseVertex;
	uint baseInstance;
};

struct IndirectCompactCommand {
	uint count;
	uint firstIndex;
	uint baseInstance;
};

struct SurfaceCommand {
	bool enabled;
	IndirectCompactCommand drawCommand;
};
