/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* lighttile_fp.glsl */

struct Light {
	vec3 center;
	float radius;
	vec3 color;
	float type;
	vec3 direction;
	float angle;
};

layout(std140) uniform u_Lights {
	Light lights[MAX_REF_LIGHTS];
};

uniform sampler2D u_DepthMap;
uniform int u_numLights;
uniform int u_lightLayer;
uniform mat4 u_ModelMatrix;
uniform vec3 u_zFar;

IN(smooth) vec2 vPosition;
IN(smooth) vec2 vTexCoord;

DECLARE_OUTPUT(uvec4)

// The lights are spread over four layers, each holding at most 16 lights per tile: a layer
// takes every fourth light starting at its own number, so a light's number within its layer
// fits one byte. Each byte holds that number plus one; 0 ends the list.
const int lightLayers = MAX_REF_LIGHTS / 256;
const int lightsPerLayer = 16;

bool SphereOutside(vec4 plane, vec3 center, float radius)
{
	return dot(plane.xyz, center) + plane.w > radius;
}

// vPosition is the tile's centre in the tile grid, whose texel of the depth bounds it reads;
// vTexCoord the same centre in window coordinates (-1 to 1), from which its four side
// planes go through the eye.
void main()
{
	// Depth bounds of the tile and its corners at the far plane, in view space.
	vec2 bounds = texture2D(u_DepthMap, 0.5 * vPosition + 0.5).xy;
	vec2 low = vTexCoord - r_tileStep;
	vec2 high = vTexCoord + r_tileStep;
	vec3 corner00 = vec3(low * u_zFar.xy, -u_zFar.z);
	vec3 corner11 = vec3(high * u_zFar.xy, -u_zFar.z);
	vec3 corner01 = vec3(vec2(low.x, high.y) * u_zFar.xy, -u_zFar.z);
	vec3 corner10 = vec3(vec2(high.x, low.y) * u_zFar.xy, -u_zFar.z);

	// Outward normals of the six planes.
	vec4 planes[6];
	planes[0] = vec4(normalize(cross(corner01, corner00)), 0.0);
	planes[1] = vec4(normalize(cross(corner10, corner11)), 0.0);
	planes[2] = vec4(normalize(cross(corner00, corner10)), 0.0);
	planes[3] = vec4(normalize(cross(corner11, corner01)), 0.0);
	planes[4] = vec4(0.0, 0.0, 1.0, bounds.x);
	planes[5] = vec4(0.0, 0.0, -1.0, -bounds.y);

	uvec4 tileLights = uvec4(0u);
	int found = 0;
	for (int i = u_lightLayer; i < u_numLights && found < lightsPerLayer; i += lightLayers) {
		vec3 center = (u_ModelMatrix * vec4(lights[i].center, 1.0)).xyz;
		float radius = max(2.0 * lights[i].radius, 64.0);
		// A directional light has no place: it reaches every tile.
		bool outside = false;
		for (int p = 0; p < 6 && lights[i].type != 2.0; p++)
			outside = outside || SphereOutside(planes[p], center, radius);
		if (outside)
			continue;
		uint shifted = uint(i / lightLayers + 1) << uint(8 * (found % 4));
		int component = found / 4;
		if (component == 0)
			tileLights.x += shifted;
		else if (component == 1)
			tileLights.y += shifted;
		else if (component == 2)
			tileLights.z += shifted;
		else
			tileLights.w += shifted;
		found++;
	}

	outputColor = tileLights;
}
