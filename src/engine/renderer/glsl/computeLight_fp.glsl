/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* computeLight_fp.glsl */

// Stand-in until the back end gives these inputs their meaning: it declares the interface
// and writes a plain result.
#define COMPUTELIGHT_GLSL

#if defined(r_realtimeLighting) && r_realtimeLightingRenderer == 1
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

uniform int u_numLights;
uniform sampler3D u_LightTiles;
#endif

uniform vec2 u_SpecularExponent;
uniform samplerCube u_EnvironmentMap0;
uniform samplerCube u_EnvironmentMap1;
uniform float u_EnvironmentInterpolation;

vec4 ComputeLight(vec3 normal, vec4 diffuse)
{
	return diffuse * max(dot(normal, vec3(0.0, 0.0, 1.0)), 0.0);
}
