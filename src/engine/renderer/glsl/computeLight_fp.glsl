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

// The cosine term of a light coming from the unit direction lightDir onto the unit normal; the
// squared half-Lambert term keeps a gradient on the side turned away from the light.
float ComputeLambert(vec3 lightDir, vec3 normal)
{
	float NdotL = dot(normal, lightDir);
#if defined(r_halfLambertLighting)
	float halfLambert = NdotL * 0.5 + 0.5;
	return halfLambert * halfLambert;
#else
	return max(NdotL, 0.0);
#endif
}

// Blinn-Phong specular of a material texel: its colour the specular colour, its alpha the
// gloss that u_SpecularExponent spreads over the exponents (x the width of the range, y its
// minimum).
vec3 ComputeSpecular(vec3 lightDir, vec3 viewDir, vec3 normal, vec4 material)
{
#if defined(r_specularMapping)
	vec3 halfway = normalize(lightDir + viewDir);
	float exponent = material.a * u_SpecularExponent.x + u_SpecularExponent.y;
	return material.rgb * pow(max(dot(normal, halfway), 0.0), exponent) * r_SpecularScale;
#else
	return vec3(0.0);
#endif
}

vec4 ComputeLight(vec3 normal, vec4 diffuse)
{
	return diffuse * max(dot(normal, vec3(0.0, 0.0, 1.0)), 0.0);
}
