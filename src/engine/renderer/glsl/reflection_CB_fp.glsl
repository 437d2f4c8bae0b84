/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* reflection_CB_fp.glsl */

// The cube map of the nearest probe along the view vector reflected at the surface, whose
// normal may come from a normal map. With r_showCubeProbes the lookup runs along the normal
// itself: the overlay's probe cubes then show what the probe saw in each direction.
#define REFLECTION_CB_GLSL

uniform samplerCube u_ColorMapCube;
uniform vec3 u_ViewOrigin;
uniform float u_InverseLightFactor;

IN(smooth) vec3 var_Position;
IN(smooth) vec2 var_TexCoords;
IN(smooth) vec3 var_Tangent;
IN(smooth) vec3 var_Binormal;
IN(smooth) vec3 var_Normal;

DECLARE_OUTPUT(vec4)

#insert reliefMapping_fp

void main()
{
#insert material_fp

	vec3 viewDir = normalize(var_Position - u_ViewOrigin);
	mat3 tangentToWorldMatrix = mat3(normalize(var_Tangent), normalize(var_Binormal), normalize(var_Normal));

	vec2 texCoords = var_TexCoords;
#if defined(USE_RELIEF_MAPPING)
	texCoords += ReliefTexOffset(texCoords, -viewDir, tangentToWorldMatrix);
#endif

#if defined(r_normalMapping)
	vec3 normal = normalize(tangentToWorldMatrix * NormalInTangentSpace(texCoords));
#else
	vec3 normal = tangentToWorldMatrix[2];
#endif

#if defined(r_showCubeProbes)
	vec3 lookup = normal;
#else
	vec3 lookup = reflect(viewDir, normal);
#endif

	// The probes were captured with the light factor applied; the frame applies it again.
	vec4 color = textureCube(u_ColorMapCube, lookup);
	outputColor = vec4(color.rgb * u_InverseLightFactor, 1.0);
}
