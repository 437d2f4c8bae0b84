/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* lightMapping_fp.glsl */

#define LIGHTMAPPING_GLSL

uniform sampler2D u_DiffuseMap;
uniform sampler2D u_MaterialMap;
uniform sampler2D u_LightMap;
uniform sampler2D u_DeluxeMap;
uniform sampler2D u_GlowMap;
uniform sampler3D u_LightGrid1;
uniform sampler3D u_LightGrid2;
uniform vec3 u_LightGridOrigin;
uniform vec3 u_LightGridScale;
uniform float u_AlphaThreshold;
uniform vec3 u_ViewOrigin;
uniform float u_InverseLightFactor;

IN(smooth) vec3 var_Position;
IN(smooth) vec2 var_TexCoords;
IN(smooth) vec2 var_TexLight;
IN(smooth) vec3 var_Tangent;
IN(smooth) vec3 var_Binormal;
IN(smooth) vec3 var_Normal;
IN(smooth) vec4 var_Color;

DECLARE_OUTPUT(vec4)

#insert computeLight_fp
#insert reliefMapping_fp

// The threshold is the one u_AlphaThreshold::SetUniform_AlphaTest gives: alpha fails when it
// lies within 1 of the threshold's opposite.
bool AlphaTestFails(float alpha)
{
	return abs(alpha + u_AlphaThreshold) <= 1.0;
}

// A direction stored as 0..1 per component.
vec3 StoredDirection(vec3 texel)
{
	vec3 direction = texel * 2.0 - 1.0;
	float length2 = dot(direction, direction);
	return length2 > 0.0 ? direction * inversesqrt(length2) : vec3(0.0);
}

#if defined(r_rimLighting)
// How much more of the light a surface seen edge-on takes at its rim: (1 - N.V)^r_RimExponent,
// nothing where it faces the viewer.
float ComputeRim(vec3 viewDir, vec3 normal)
{
	return pow(1.0 - max(dot(normal, viewDir), 0.0), r_RimExponent);
}
#endif

void main()
{
#insert material_fp

	mat3 tangentToWorldMatrix = mat3(normalize(var_Tangent), normalize(var_Binormal), normalize(var_Normal));
	vec3 viewDir = normalize(u_ViewOrigin - var_Position);
	vec2 texCoords = var_TexCoords;
#if defined(USE_RELIEF_MAPPING)
	texCoords += ReliefTexOffset(texCoords, viewDir, tangentToWorldMatrix);
#endif

	vec4 diffuse = texture2D(u_DiffuseMap, texCoords) * var_Color;
	if (AlphaTestFails(diffuse.a)) {
		discard;
		return;
	}
	vec3 normal = normalize(tangentToWorldMatrix * NormalInTangentSpace(texCoords));

	// The light the map was built with, on the surface of this normal. A lightmap already
	// holds the light on the surface's own normal: a deluxe map turns it only by how much the
	// normal map tilts the surface toward or away from the light. The grid's colour texel
	// holds the sum of ambient and directed light halved, its alpha the ambient's share.
	// Vertex light comes in the colour, with a white light image as full light does.
	// The specular terms take the light as coming from the deluxe map's or the grid's direction,
	// or without one straight along the surface's own normal, in the colour that reaches it.
	vec3 light;
	vec3 toLight = normalize(var_Normal);
	vec3 lightColor;
#if defined(USE_GRID_LIGHTING)
	vec3 gridCoord = (var_Position - u_LightGridOrigin) * u_LightGridScale;
	vec4 grid = texture3D(u_LightGrid1, gridCoord);
	vec3 ambient = 2.0 * grid.rgb * grid.a;
	vec3 directed = 2.0 * grid.rgb * (1.0 - grid.a);
	lightColor = directed;
#if defined(USE_GRID_DELUXE_MAPPING)
	// The grid stores each component c of the direction as the byte 127 c + 128.
	vec3 gridDirection = (texture3D(u_LightGrid2, gridCoord).xyz * 255.0 - 128.0) / 127.0;
	toLight = normalize(gridDirection);
	light = ambient + directed * ComputeLambert(toLight, normal);
#else
	light = ambient + directed;
#endif
#else
	light = texture2D(u_LightMap, var_TexLight).rgb;
	lightColor = light;
#if defined(USE_DELUXE_MAPPING)
	toLight = StoredDirection(texture2D(u_DeluxeMap, var_TexLight).xyz);
	light *= ComputeLambert(toLight, normal) / max(ComputeLambert(toLight, normalize(var_Normal)), 1.0 / 256.0);
#endif
#endif

	// A positive factor scales the surface's colour back by the light factor that the camera
	// pass applies to the whole view (a surface without light keeps its texture's colour); a
	// negative one leaves the baked light to be brightened by it. Dynamic light is added at
	// its own strength either way.
	float bakedScale = u_InverseLightFactor > 0.0 ? u_InverseLightFactor : 1.0;
	vec4 material;
	vec3 color = ComputeBakedLight(u_MaterialMap, texCoords, diffuse.rgb, light, lightColor, toLight, viewDir, normal, material)
		* bakedScale;
#if defined(USE_REFLECTIVE_SPECULAR)
	// The probes were captured with the light factor applied, which the camera pass applies
	// again: they reach the picture as they were seen.
	color += material.rgb * ReflectedEnvironment(u_EnvironmentMap0, u_EnvironmentMap1, u_EnvironmentInterpolation, viewDir, normal)
		* abs(u_InverseLightFactor);
#endif
#if defined(r_rimLighting)
	color += diffuse.rgb * light * ComputeRim(viewDir, normal) * bakedScale;
#endif
#if defined(r_realtimeLighting) && r_realtimeLightingRenderer == 1
	color += diffuse.rgb * ComputeTiledLights(var_Position, normal, u_LightTiles) * abs(u_InverseLightFactor);
#endif
#if defined(r_glowMapping)
	color += texture2D(u_GlowMap, texCoords).rgb * abs(u_InverseLightFactor);
#endif
	outputColor = vec4(color, diffuse.a);

	// The debug views show one input alone, as it is read.
#if defined(r_showLightMaps)
	outputColor = texture2D(u_LightMap, var_TexLight);
#elif defined(r_showDeluxeMaps)
	outputColor = texture2D(u_DeluxeMap, var_TexLight);
#elif defined(r_showNormalMaps)
	outputColor = vec4(texture2D(u_NormalMap, texCoords).rgb, 1.0);
#elif defined(r_showMaterialMaps)
	outputColor = texture2D(u_MaterialMap, texCoords);
#elif defined(r_showVertexColors)
	// The colour as the stage takes it from the vertexes: their own on vertex-lit surfaces.
	outputColor = var_Color;
#endif
}
