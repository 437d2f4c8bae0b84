/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* cull_cp.glsl */

// Stand-in until the back end gives these inputs their meaning: it declares the interface
// and writes a plain result.
#insert common_cp

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(std430, binding = 3) buffer surfaceCommandsSSBO {
	SurfaceCommand surfaceCommands[];
};

layout(std430, binding = 5) buffer portalSurfacesSSBO {
	PortalSurface portalSurfaces[];
};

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

void main()
{
	uint id = GLOBAL_INVOCATION_ID;
	if (id >= u_TotalDrawSurfs)
		return;
	uint frameOffset = (u_Frame * uint(MAX_VIEWS) + u_ViewID) * u_TotalDrawSurfs * uint(MAX_SURFACE_COMMANDS);
	if (MAX_SURFACE_COMMANDS > 0)
		surfaceCommands[frameOffset + u_SurfaceCommandsOffset + id].enabled = r_zNear > 0.0;
}
