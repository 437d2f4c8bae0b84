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

float ShadowFactor()
{
	float shadow = 1.0;
	// The shadow filters read these settings with the preprocessor: the constants are
	// declared beside a define named after them.
#if defined(r_PCFSamples_defined)
	shadow *= r_PCFSamples > 0.0 ? 1.0 : 0.0;
#endif
#if defined(r_lightBleedReduction_defined)
	shadow *= r_lightBleedReduction >= 0.0 ? 1.0 : 0.0;
#endif
	return shadow;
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
