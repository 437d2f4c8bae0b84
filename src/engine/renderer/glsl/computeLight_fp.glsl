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

#if defined(USE_PHYSICAL_MAPPING)
// The light a physical material texel (occlusion, roughness and metalness in red, green and
// blue) sends toward the viewer per unit of a light's colour from the unit direction lightDir:
// a GGX distribution with alpha = roughness², Schlick-Smith masking with
// k = (roughness + 1)² / 8 and Schlick's Fresnel from 4 % on dielectrics to the albedo on
// metals. Baked light already holds the diffuse term's cosine over pi, so the lobe comes times
// pi and the cosine, which leaves pi D G F / (4 N.V).
vec3 ComputePhysicalSpecular(vec3 lightDir, vec3 viewDir, vec3 normal, vec3 albedo, vec4 material)
{
	float roughness = material.g;
	float metalness = material.b;
	vec3 halfway = normalize(lightDir + viewDir);
	float NdotL = max(dot(normal, lightDir), 0.0);
	float NdotV = max(dot(normal, viewDir), 1e-4);
	float NdotH = max(dot(normal, halfway), 0.0);
	float VdotH = max(dot(viewDir, halfway), 0.0);
	// A perfect mirror would make the distribution a spike no pixel samples.
	float alpha2 = max(roughness * roughness * roughness * roughness, 1e-4);
	float spread = NdotH * NdotH * (alpha2 - 1.0) + 1.0;
	float distribution = alpha2 / (M_PI * spread * spread);
	float k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
	float masking = NdotL / (NdotL * (1.0 - k) + k) * NdotV / (NdotV * (1.0 - k) + k);
	vec3 f0 = mix(vec3(0.04), albedo, metalness);
	vec3 fresnel = f0 + (1.0 - f0) * pow(1.0 - VdotH, 5.0);
	return M_PI * distribution * masking * fresnel / (4.0 * NdotV);
}
#endif

// The colour that light of the colour lightColor from the unit direction toLight gives a
// surface of that albedo and normal, light being what reaches it of the diffuse term: the
// diffuse colour and the material map's highlights, Blinn-Phong or physical. The material texel
// is read here, only where a term takes it, and handed back for the reflections.
vec3 ComputeBakedLight(sampler2D materialMap, vec2 texCoords, vec3 albedo, vec3 light, vec3 lightColor, vec3 toLight,
	vec3 viewDir, vec3 normal, out vec4 material)
{
#if defined(USE_PHYSICAL_MAPPING)
	// Metals reflect their colour instead of scattering it; occlusion dims all of it.
	material = texture2D(materialMap, texCoords);
	return (albedo * (1.0 - material.b) * light + ComputePhysicalSpecular(toLight, viewDir, normal, albedo, material) * lightColor)
		* material.r;
#elif defined(r_specularMapping)
	material = texture2D(materialMap, texCoords);
	return albedo * light + ComputeSpecular(toLight, viewDir, normal, material) * lightColor;
#else
	material = vec4(0.0);
	return albedo * light;
#endif
}

// What a glossy surface mirrors of its surroundings: the cube maps of the two probes nearest
// to it along the view reflected about the normal, the second's share the interpolation. The
// maps come as arguments: the material system's programs name their samplers only from the
// start of main on.
vec3 ReflectedEnvironment(samplerCube nearest, samplerCube second, float interpolation, vec3 viewDir, vec3 normal)
{
	vec3 reflected = reflect(-viewDir, normal);
	return mix(textureCube(nearest, reflected).rgb, textureCube(second, reflected).rgb, interpolation);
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
