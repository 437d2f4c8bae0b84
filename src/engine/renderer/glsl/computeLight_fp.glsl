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
// and writes a plain result. The tiled lights are whole.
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
uniform usampler3D u_LightTiles;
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

#if defined(r_realtimeLighting) && r_realtimeLightingRenderer == 1
// The share of a light's colour left at the distance ratio d / radius: 1 at the light, falling
// smoothly to exactly 0 at the radius and beyond, so that a light never reaches past it.
float LightFalloff(float ratio)
{
	float remaining = max(1.0 - ratio, 0.0);
	return remaining * remaining;
}

// Omni lights (type 0) and spots (1, whose cone the angle's cosine bounds about the way they
// shine) fall off with distance; directional lights (2) light everything from their direction,
// the way toward them, as the forward pass takes it.
vec3 TiledLightContribution(Light light, vec3 position, vec3 normal)
{
	if (light.type == 2.0)
		return light.color * ComputeLambert(normalize(light.direction), normal);
	vec3 offset = light.center - position;
	float distance = length(offset);
	vec3 toLight = distance > 0.0 ? offset / distance : normal;
	float falloff = LightFalloff(distance / light.radius);
	if (light.type == 1.0 && dot(-toLight, normalize(light.direction)) < light.angle)
		falloff = 0.0;
	return light.color * ComputeLambert(toLight, normal) * falloff;
}

// The sum of the lights listed for the pixel's tile. Layer l of the light-tile image lists the
// lights l, l + 4, l + 8 ... that reach the tile, as bytes holding their number in the layer
// plus one, four to a component; the first 0 ends the layer's list. The tiles come as an
// argument: the material system's programs name their samplers only from the start of main on.
vec3 ComputeTiledLights(vec3 position, vec3 normal, usampler3D lightTiles)
{
	const int lightLayers = MAX_REF_LIGHTS / 256;
	ivec2 tile = ivec2(gl_FragCoord.xy) / TILE_SIZE;
	vec3 sum = vec3(0.0);
	for (int layer = 0; layer < lightLayers; layer++) {
#if __VERSION__ > 120
		uvec4 listed = texelFetch(lightTiles, ivec3(tile, layer), 0);
#else
		uvec4 listed = texelFetch3D(lightTiles, ivec3(tile, layer), 0);
#endif
		for (int k = 0; k < 16; k++) {
			uint value = (listed[k / 4] >> uint(8 * (k % 4))) & 0xFFu;
			if (value == 0u)
				break;
			// Tiles a scene with more lights listed are never read past this scene's own.
			int index = int(value - 1u) * lightLayers + layer;
			if (index < u_numLights)
				sum += TiledLightContribution(lights[index], position, normal);
		}
	}
	return sum;
}
#endif

vec4 ComputeLight(vec3 normal, vec4 diffuse)
{
	return diffuse * max(dot(normal, vec3(0.0, 0.0, 1.0)), 0.0);
}
