/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* liquid_fp.glsl */

#define LIQUID_GLSL

uniform sampler2D u_CurrentMap;
uniform sampler2D u_PortalMap;
uniform sampler2D u_DepthMap;
uniform sampler3D u_LightGrid1;
uniform sampler3D u_LightGrid2;
uniform vec3 u_ViewOrigin;
uniform float u_RefractionIndex;
uniform mat4 u_UnprojectMatrix;
uniform float u_FresnelPower;
uniform float u_FresnelScale;
uniform float u_FresnelBias;
uniform float u_FogDensity;
uniform vec3 u_FogColor;
uniform vec3 u_LightGridOrigin;
uniform vec3 u_LightGridScale;

IN(smooth) vec3 var_Position;
IN(smooth) vec2 var_TexCoords;
IN(smooth) vec3 var_Tangent;
IN(smooth) vec3 var_Binormal;
IN(smooth) vec3 var_Normal;

DECLARE_OUTPUT(vec4)

#insert computeLight_fp
#insert reliefMapping_fp

void main()
{
#insert material_fp

	vec3 view = normalize(u_ViewOrigin - var_Position);
	mat3 tangentToWorld = mat3(normalize(var_Tangent), normalize(var_Binormal), normalize(var_Normal));
	vec2 texCoords = var_TexCoords;
#if defined(USE_RELIEF_MAPPING)
	texCoords += ReliefTexOffset(texCoords, view, tangentToWorld);
#endif
	vec3 tangentNormal = NormalInTangentSpace(texCoords);
	vec3 normal = normalize(tangentToWorld * tangentNormal);

	// What lies behind the surface, bent by the tilt of the normal: none for index 1 or a
	// flat normal.
	vec2 screen = gl_FragCoord.st / r_FBufSize;
	vec2 refracted = screen + tangentNormal.xy * (u_RefractionIndex - 1.0);
	vec3 behind = texture2D(u_CurrentMap, refracted).rgb;

	// The scene point behind, and how deep below the surface the view ray runs to it.
	float depth = texture2D(u_DepthMap, refracted).x;
	vec4 point = u_UnprojectMatrix * vec4(refracted * r_FBufSize, depth, 1.0);
	point.xyz /= point.w;
	float distanceBelow = distance(point.xyz, var_Position);
	float fog = 1.0 - exp(-u_FogDensity * distanceBelow);
	vec3 color = mix(behind, u_FogColor, clamp(fog, 0.0, 1.0));

#if defined(r_liquidMapping)
	// Fresnel: more of the reflection towards grazing angles.
	float cosine = clamp(dot(normal, view), 0.0, 1.0);
	float fresnel = clamp(u_FresnelBias + u_FresnelScale * pow(1.0 - cosine, u_FresnelPower), 0.0, 1.0);
	vec3 reflection = texture2D(u_PortalMap, screen).rgb;
	color = mix(color, reflection, fresnel);
#endif

	outputColor = vec4(color, 1.0);
#if defined(USE_RELIEF_MAPPING)
	outputColor.a *= texture2D(u_HeightMap, texCoords).a;
#endif
}
