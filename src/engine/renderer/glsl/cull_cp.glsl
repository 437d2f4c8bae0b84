/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* cull_cp.glsl */

// Rates every world surface of one view: frustum planes 0 to 4 for every view, the depth
// pyramid for the main view only. The groups from u_FirstPortalGroup on rate the portals.
#insert common_cp

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

// The depth pyramid: every level holds the farthest depth of the texels below it.
uniform sampler2D depthImage;

#if MAX_SURFACE_COMMANDS > 0
layout(std430, binding = 1) readonly restrict buffer surfaceDescriptorsSSBO {
	SurfaceDescriptor surfaceDescriptors[];
};
#endif

layout(std430, binding = 2) writeonly restrict buffer surfaceCommandsSSBO {
	SurfaceCommand surfaceCommands[];
};

layout(std430, binding = 5) restrict buffer portalSurfacesSSBO {
	PortalSurface portalSurfaces[];
};

#if defined(r_materialDebug)
layout(std430, binding = 10) writeonly restrict buffer debugSSBO {
	uvec4 debugSurfaces[];
};
#endif

uniform uint u_Frame;
uniform uint u_ViewID;
uniform uint u_TotalDrawSurfs;
uniform uint u_SurfaceCommandsOffset;
uniform vec4 u_Frustum[6];
uniform bool u_UseFrustumCulling;
uniform bool u_UseOcclusionCulling;
uniform vec3 u_CameraPosition;
uniform mat4 u_ModelViewMatrix;
uniform uint u_FirstPortalGroup;
uniform uint u_TotalPortals;
uniform uint u_ViewWidth;
uniform uint u_ViewHeight;
uniform float u_P00;
uniform float u_P11;

// The far plane (slot 5) is left out: the world's far side is never clipped away.
bool CulledByFrustum(in BoundingSphere sphere)
{
	for (int i = 0; i < 5; i++) {
		if (dot(u_Frustum[i].xyz, sphere.origin) - u_Frustum[i].w < -sphere.radius)
			return true;
	}
	return false;
}

// The sphere's screen extent along one axis, from the tangent lines through the eye; an eye
// inside the sphere's cone along that axis gives the whole screen.
vec2 ProjectedExtent(in float along, in float depth, in float radius)
{
	float q = along * along + depth * depth - radius * radius;
	if (q < 0.0)
		return vec2(-1.0, 1.0);
	float a = sqrt(q);
	return vec2((a * along - depth * radius) / (a * depth + along * radius),
		(a * along + depth * radius) / (a * depth - along * radius));
}

bool CulledByOcclusion(in BoundingSphere sphere)
{
	vec3 centre = (u_ModelViewMatrix * vec4(sphere.origin, 1.0)).xyz;
	float radius = sphere.radius;
	// Part of the sphere lies before the near plane: its rectangle would be unbounded.
	if (-centre.z - radius < r_zNear)
		return false;

	vec2 x = ProjectedExtent(centre.x, centre.z, radius);
	vec2 y = ProjectedExtent(centre.y, centre.z, radius);
	float u0 = 0.5 + 0.5 * x.x * u_P00;
	float u1 = 0.5 + 0.5 * x.y * u_P00;
	float t0 = 0.5 - 0.5 * y.y * u_P11;
	float t1 = 0.5 - 0.5 * y.x * u_P11;
	// The pyramid's columns run the other way round from view space.
	vec2 u = vec2(min(1.0 - u0, 1.0 - u1), max(1.0 - u0, 1.0 - u1));

	float viewWidth = float(u_ViewWidth);
	float viewHeight = float(u_ViewHeight);
	float width = clamp((u.y - u.x) * viewWidth, 0.0, viewWidth);
	float height = clamp((t1 - t0) * viewHeight, 0.0, viewHeight);
	// A rectangle under one texel reads level 0; none reads past the last level.
	int lastLevel = int(floor(log2(max(viewWidth, viewHeight))));
	int level = clamp(int(floor(log2(max(max(width, height), 1.0)))), 0, lastLevel);

	ivec2 levelSize = ivec2(u_ViewWidth >> uint(level), u_ViewHeight >> uint(level));
	vec2 position = vec2(levelSize) * vec2(u.x + u.y, t0 + t1) * 0.5;
	ivec2 first = clamp(ivec2(floor(position)), ivec2(0), levelSize);
	ivec2 second = first + ivec2(fract(position.x) >= 0.5 ? 1 : -1, fract(position.y) >= 0.5 ? 1 : -1);
	ivec2 lastTexel = max(levelSize - 1, ivec2(0));
	first = clamp(first, ivec2(0), lastTexel);
	second = clamp(second, ivec2(0), lastTexel);

	float depth = max(max(texelFetch(depthImage, first, level).r, texelFetch(depthImage, ivec2(second.x, first.y), level).r),
		max(texelFetch(depthImage, ivec2(first.x, second.y), level).r, texelFetch(depthImage, second, level).r));
	return 1.0 + r_zNear / (centre.z + radius) > depth;
}

bool Culled(in BoundingSphere sphere)
{
	if (u_UseFrustumCulling && CulledByFrustum(sphere))
		return true;
	return u_UseOcclusionCulling && u_ViewID == 0u && CulledByOcclusion(sphere);
}

void RatePortal(in uint portalID)
{
	uint record = portalID + (u_Frame * uint(MAX_VIEWS) + u_ViewID) * u_TotalPortals;
	BoundingSphere sphere = portalSurfaces[record].boundingSphere;
	portalSurfaces[record].distance = Culled(sphere) ? -1.0 : distance(u_CameraPosition, sphere.origin);
}

void main()
{
	uint id = GLOBAL_INVOCATION_ID;
	if (GLOBAL_GROUP_ID >= u_FirstPortalGroup) {
		uint portalID = id - u_FirstPortalGroup * gl_WorkGroupSize.x;
		if (portalID < u_TotalPortals)
			RatePortal(portalID);
		return;
	}
#if MAX_SURFACE_COMMANDS > 0
	if (id >= u_TotalDrawSurfs)
		return;
	SurfaceDescriptor surface = surfaceDescriptors[id];
	bool culled = Culled(surface.boundingSphere);
	// Command ids are stored one up, so that 0 ends the list.
	for (uint i = 0u; i < uint(MAX_SURFACE_COMMANDS); i++) {
		uint commandID = surface.surfaceCommandIDs[i];
		if (commandID == 0u)
			break;
		surfaceCommands[commandID - 1u + u_SurfaceCommandsOffset].enabled = !culled;
	}
#if defined(r_materialDebug)
	uvec4 ids = uvec4(0u);
	for (uint i = 0u; i < min(4u, uint(MAX_SURFACE_COMMANDS)); i++)
		ids[i] = surface.surfaceCommandIDs[i];
	debugSurfaces[5u * id] = uvec4(culled ? 1u : 0u, 0u, 0u, 0u);
	debugSurfaces[5u * id + 1u] = ids;
#endif
#endif
}
