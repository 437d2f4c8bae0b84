/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* forwardLighting_fp.glsl */

#if defined(LIGHT_DIRECTIONAL)
uniform sampler2D u_ShadowMap0;
uniform sampler2D u_ShadowMap1;
uniform sampler2D u_ShadowMap2;
uniform sampler2D u_ShadowMap3;
uniform sampler2D u_ShadowMap4;
uniform sampler2D u_ShadowClipMap0;
uniform sampler2D u_ShadowClipMap1;
uniform sampler2D u_ShadowClipMap2;
uniform sampler2D u_ShadowClipMap3;
uniform sampler2D u_ShadowClipMap4;
#elif defined(LIGHT_PROJ)
uniform sampler2D u_ShadowMap0;
uniform sampler2D u_ShadowClipMap0;
#else
uniform samplerCube u_ShadowMap;
uniform samplerCube u_ShadowClipMap;
#endif
uniform sampler2D u_DiffuseMap;
uniform sampler2D u_MaterialMap;
uniform sampler2D u_AttenuationMapXY;
uniform sampler2D u_AttenuationMapZ;
uniform sampler2D u_RandomMap;
uniform float u_AlphaThreshold;
uniform vec3 u_ViewOrigin;
uniform vec3 u_LightOrigin;
uniform vec3 u_LightDir;
uniform vec3 u_LightColor;
uniform float u_LightRadius;
uniform float u_LightScale;
uniform float u_InverseLightFactor;
uniform float u_ShadowTexelSize;
uniform float u_ShadowBlur;
uniform mat4 u_ShadowMatrix[MAX_SHADOWMAPS];
uniform vec4 u_ShadowParallelSplitDistances;
uniform mat4 u_ViewMatrix;

IN(smooth) vec3 var_Position;
IN(smooth) vec4 var_TexCoords;
IN(smooth) vec4 var_TexAttenuation;
IN(smooth) vec4 var_Tangent;
IN(smooth) vec4 var_Binormal;
IN(smooth) vec4 var_Normal;
IN(smooth) vec4 var_Color;

DECLARE_OUTPUT(vec4)

#insert computeLight_fp
#insert reliefMapping_fp

// The light's attenuation at the fragment: the XY image at (s, t) and the Z image at (r, 0.5)
// of its attenuation coordinates; a projected light divides s and t by q, and lights nothing
// behind it, where q is not positive and the division would mirror its image.
vec3 LightAttenuation()
{
	vec4 coordinates = var_TexAttenuation;
#if defined(LIGHT_PROJ)
	if (coordinates.w <= 0.0)
	{
		return vec3(0.0);
	}
	coordinates.xy /= coordinates.w;
#endif
	vec3 attenuationXY = texture2D(u_AttenuationMapXY, coordinates.xy).rgb;
	vec3 attenuationZ = texture2D(u_AttenuationMapZ, vec2(coordinates.z, 0.5)).rgb;
	return attenuationXY * attenuationZ;
}

#if defined(USE_SHADOWING) && (defined(VSM) || defined(EVSM))
// The share of a receiver at this depth that the moments' distribution leaves lit, by
// Chebyshev's bound: nothing in front of it, or a variance too small to hide it.
float ChebyshevUpperBound(vec2 moments, float depth)
{
	if (depth <= moments.x)
	{
		return 1.0;
	}
	float variance = max(moments.y - moments.x * moments.x, VSM_EPSILON);
	float d = depth - moments.x;
	return variance / (variance + d * d);
}

// Cuts the faint light that the bound lets through where casters overlap.
float ReduceLightBleeding(float lit)
{
#if defined(r_lightBleedReduction_defined)
	return clamp((lit - r_lightBleedReduction) / (1.0 - r_lightBleedReduction), 0.0, 1.0);
#else
	return lit;
#endif
}
#endif

#if defined(USE_SHADOWING)
// What a texel of the shadow fill's maps leaves lit of a receiver at this depth (0 at the
// light, 1 at its reach). The moments are warped as the fill warps them, so that the white
// clear of a texel no caster reached reads as lit in every mode.
float ShadowTest(vec4 moments, float depth)
{
#if defined(EVSM) && defined(r_EVSMPostProcess)
	return depth <= moments.x ? 1.0 : 0.0;
#elif defined(EVSM)
	float warped = depth - 1.0;
	float positive = exp(r_EVSMExponents.x * warped);
	float negative = -exp(-r_EVSMExponents.y * warped);
	return ReduceLightBleeding(
		min(ChebyshevUpperBound(moments.xy, positive), ChebyshevUpperBound(moments.zw, negative)));
#elif defined(VSM)
#if defined(VSM_CLAMP)
	moments = moments * 2.0 - 1.0;
#endif
#if !defined(HAVE_ARB_texture_rg)
	moments.y = moments.a;
#endif
	return ReduceLightBleeding(ChebyshevUpperBound(moments.xy, depth));
#elif defined(ESM)
	return clamp(exp(r_overDarkeningFactor * (moments.x - depth)), 0.0, 1.0);
#else
	// Without shadow mapping no map was drawn.
	return 1.0;
#endif
}

// A receiver is shadowed by what either map holds: the casters of the first pass, and those of
// the clip pass (a restricted light's world), whose map stays white when there are none.
float ShadowTestBoth(vec4 moments, vec4 clipMoments, float depth)
{
	return min(ShadowTest(moments, depth), ShadowTest(clipMoments, depth));
}

#if defined(LIGHT_DIRECTIONAL)
// The sun's split that holds the fragment, by its depth in the view: map 0 covers the whole
// view, split i from its distance on.
float SunShadow()
{
	float viewDepth = -(u_ViewMatrix * vec4(var_Position, 1.0)).z;
	vec4 texel;
	vec4 clipTexel;
	vec4 coordinates = u_ShadowMatrix[0] * vec4(var_Position, 1.0);
	texel = texture2D(u_ShadowMap0, coordinates.xy);
	clipTexel = texture2D(u_ShadowClipMap0, coordinates.xy);
#if defined(r_parallelShadowSplits_1) || defined(r_parallelShadowSplits_2) || defined(r_parallelShadowSplits_3) || defined(r_parallelShadowSplits_4)
	if (viewDepth >= u_ShadowParallelSplitDistances.x)
	{
		coordinates = u_ShadowMatrix[1] * vec4(var_Position, 1.0);
		texel = texture2D(u_ShadowMap1, coordinates.xy);
		clipTexel = texture2D(u_ShadowClipMap1, coordinates.xy);
	}
#endif
#if defined(r_parallelShadowSplits_2) || defined(r_parallelShadowSplits_3) || defined(r_parallelShadowSplits_4)
	if (viewDepth >= u_ShadowParallelSplitDistances.y)
	{
		coordinates = u_ShadowMatrix[2] * vec4(var_Position, 1.0);
		texel = texture2D(u_ShadowMap2, coordinates.xy);
		clipTexel = texture2D(u_ShadowClipMap2, coordinates.xy);
	}
#endif
#if defined(r_parallelShadowSplits_3) || defined(r_parallelShadowSplits_4)
	if (viewDepth >= u_ShadowParallelSplitDistances.z)
	{
		coordinates = u_ShadowMatrix[3] * vec4(var_Position, 1.0);
		texel = texture2D(u_ShadowMap3, coordinates.xy);
		clipTexel = texture2D(u_ShadowClipMap3, coordinates.xy);
	}
#endif
#if defined(r_parallelShadowSplits_4)
	if (viewDepth >= u_ShadowParallelSplitDistances.w)
	{
		coordinates = u_ShadowMatrix[4] * vec4(var_Position, 1.0);
		texel = texture2D(u_ShadowMap4, coordinates.xy);
		clipTexel = texture2D(u_ShadowClipMap4, coordinates.xy);
	}
#endif
	return ShadowTestBoth(texel, clipTexel, coordinates.z);
}
#endif
#endif

float ShadowFactor()
{
#if !defined(USE_SHADOWING)
	return 1.0;
#elif defined(LIGHT_DIRECTIONAL)
	return SunShadow();
#elif defined(LIGHT_PROJ)
	// The map's clip space, from the light's projection and view as the fill drew it.
	vec4 clip = u_ShadowMatrix[0] * vec4(var_Position, 1.0);
	if (clip.w <= 0.0)
	{
		return 1.0;
	}
	vec2 coordinates = clip.xy / clip.w * 0.5 + 0.5;
	float depth = distance(var_Position, u_LightOrigin) / u_LightRadius;
	return ShadowTestBoth(texture2D(u_ShadowMap0, coordinates), texture2D(u_ShadowClipMap0, coordinates), depth);
#else
	// The cube's faces were drawn so that the world direction from the light finds them.
	vec3 fromLight = var_Position - u_LightOrigin;
	return ShadowTestBoth(
		textureCube(u_ShadowMap, fromLight), textureCube(u_ShadowClipMap, fromLight), length(fromLight) / u_LightRadius);
#endif
}

void main()
{
	vec3 viewDir = normalize(u_ViewOrigin - var_Position);
	mat3 tangentToWorld = mat3(var_Tangent.xyz, var_Binormal.xyz, var_Normal.xyz);
	vec2 texCoords = var_TexCoords.st;
#if defined(USE_RELIEF_MAPPING)
	texCoords += ReliefTexOffset(texCoords, viewDir, tangentToWorld);
#endif

	vec4 diffuse = texture2D(u_DiffuseMap, texCoords);
	if (abs(diffuse.a + u_AlphaThreshold) <= 1.0)
	{
		discard;
		return;
	}

#if defined(LIGHT_DIRECTIONAL)
	vec3 lightDir = u_LightDir;
	vec3 attenuation = vec3(1.0);
#else
	vec3 lightDir = normalize(u_LightOrigin - var_Position);
	vec3 attenuation = LightAttenuation();
#endif

	vec3 normal = normalize(tangentToWorld * NormalInTangentSpace(texCoords));
	vec4 material = texture2D(u_MaterialMap, texCoords);

	vec3 light = var_Color.rgb * ComputeLambert(lightDir, normal) * diffuse.rgb
		+ u_LightColor * ComputeSpecular(lightDir, viewDir, normal, material);
	outputColor = vec4(light * attenuation * abs(u_LightScale) * ShadowFactor() * u_InverseLightFactor, diffuse.a);
}
