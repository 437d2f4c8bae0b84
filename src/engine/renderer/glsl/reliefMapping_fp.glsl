/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* reliefMapping_fp.glsl */

#define RELIEFMAPPING_GLSL

uniform sampler2D u_NormalMap;
uniform sampler2D u_HeightMap;
uniform vec3 u_NormalScale;
uniform float u_ReliefDepthScale;
uniform float u_ReliefOffsetBias;

// NormalInTangentSpace(vec2 texNormal) and ReliefTexOffset(vec2 rayStartTexCoords, vec3 viewDir,
// mat3 tangentToWorldMatrix) name their images where they are called: the material system's
// programs name their samplers only from the start of main on, after these functions.

// The normal map's texel as a unit normal in tangent space (x along s, y along t, z out of
// the surface), tilted by the stage's normal scale. Without normal mapping the surface's own,
// and so for stages without a normal map, whose scale stays 0.
#if defined(r_normalMapping) || defined(USE_HEIGHTMAP_IN_NORMALMAP)
vec3 NormalInTangentSpaceOf(sampler2D normalMap, vec2 texNormal)
{
	vec3 normal = (texture2D(normalMap, texNormal).rgb * 2.0 - 1.0) * u_NormalScale;
	float length2 = dot(normal, normal);
	return length2 > 0.0 ? normal * inversesqrt(length2) : vec3(0.0, 0.0, 1.0);
}
	#define NormalInTangentSpace(texNormal) NormalInTangentSpaceOf(u_NormalMap, texNormal)
#else
	#define NormalInTangentSpace(texNormal) vec3(0.0, 0.0, 1.0)
#endif

#if defined(USE_RELIEF_MAPPING)
// 1 at the surface, 0 at the deepest the relief goes.
float ReliefHeight(sampler2D heightMap, vec2 texCoords)
{
#if defined(USE_HEIGHTMAP_IN_NORMALMAP)
	return texture2D(heightMap, texCoords).a + u_ReliefOffsetBias;
#else
	return texture2D(heightMap, texCoords).r + u_ReliefOffsetBias;
#endif
}

// How far the texture coordinates move where the view ray, entering the surface at
// rayStartTexCoords from the direction viewDir (surface to eye, world space), first meets the
// height field: a linear march in even depth steps, refined by halving the last step.
vec2 ReliefTexOffsetIn(sampler2D heightMap, vec2 rayStartTexCoords, vec3 viewDir, mat3 tangentToWorldMatrix)
{
	// World to tangent space through the transpose; grazing rays are held to a finite run.
	vec3 tangentView = normalize(viewDir * tangentToWorldMatrix);
	vec2 run = -tangentView.xy / max(tangentView.z, 0.05) * u_ReliefDepthScale;

	const int linearSteps = 16;
	const int halvings = 6;
	float stepSize = 1.0 / float(linearSteps);
	float depth = 0.0;
	for (int i = 0; i < linearSteps; i++) {
		if (depth >= 1.0 - ReliefHeight(heightMap, rayStartTexCoords + run * depth))
			break;
		depth += stepSize;
	}
	float above = max(depth - stepSize, 0.0);
	float below = min(depth, 1.0);
	for (int i = 0; i < halvings; i++) {
		float middle = 0.5 * (above + below);
		if (middle >= 1.0 - ReliefHeight(heightMap, rayStartTexCoords + run * middle))
			below = middle;
		else
			above = middle;
	}
	return run * below;
}
#if defined(USE_HEIGHTMAP_IN_NORMALMAP)
	#define ReliefTexOffset(rayStartTexCoords, viewDir, tangentToWorldMatrix) ReliefTexOffsetIn(u_NormalMap, rayStartTexCoords, viewDir, tangentToWorldMatrix)
#else
	#define ReliefTexOffset(rayStartTexCoords, viewDir, tangentToWorldMatrix) ReliefTexOffsetIn(u_HeightMap, rayStartTexCoords, viewDir, tangentToWorldMatrix)
#endif
#else
	#define ReliefTexOffset(rayStartTexCoords, viewDir, tangentToWorldMatrix) vec2(0.0)
#endif
