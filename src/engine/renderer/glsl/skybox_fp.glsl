/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* skybox_fp.glsl */

#define SKYBOX_GLSL

uniform samplerCube u_ColorMapCube;
uniform sampler2D u_CloudMap;
uniform mat4 u_TextureMatrix;
uniform vec3 u_ViewOrigin;
uniform float u_CloudHeight;
uniform bool u_UseCloudMap;
uniform float u_AlphaThreshold;
uniform float u_InverseLightFactor;

IN(smooth) vec3 var_Position;

DECLARE_OUTPUT(vec4)

// The cloud layer is a dome: part of a sphere whose centre lies kCloudRadius - height below
// the eye, so it is height above the eye straight up and curves down towards the horizon.
const float kCloudRadius = 4096.0;

// As u_AlphaThreshold::SetUniform_AlphaTest sets it: 1.5 keeps every alpha.
bool AlphaTestFails(float alpha)
{
	return abs(alpha + u_AlphaThreshold) <= 1.0;
}

// Where the ray from the eye along the unit direction meets the dome, in layer texture
// coordinates: straight up is (0, 0) for any height.
vec2 CloudTexCoords(vec3 direction)
{
	float below = kCloudRadius - u_CloudHeight;
	// |t d - c|^2 = r^2 with c = (0, 0, -below): t^2 + 2 t below d.z + below^2 - r^2 = 0.
	float b = below * direction.z;
	float t = -b + sqrt(b * b - (below * below - kCloudRadius * kCloudRadius));
	vec3 hit = t * direction;
	return hit.xy / (2.0 * kCloudRadius);
}

void main()
{
#insert material_fp

	vec3 direction = normalize(var_Position);
	vec4 color;
	if (u_UseCloudMap) {
		vec2 st = (u_TextureMatrix * vec4(CloudTexCoords(direction), 0.0, 1.0)).st;
		color = texture2D(u_CloudMap, st);
	} else {
		color = textureCube(u_ColorMapCube, direction);
	}
	if (AlphaTestFails(color.a))
		discard;
	color.rgb *= u_InverseLightFactor;
	outputColor = color;
}
