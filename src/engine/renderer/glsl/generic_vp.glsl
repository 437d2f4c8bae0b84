/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* generic_vp.glsl */

#insert vertexSimple_vp
#insert vertexSkinning_vp
#insert vertexAnimation_vp

uniform mat4 u_TextureMatrix;
uniform vec3 u_ViewOrigin;
uniform vec3 u_ViewUp;
uniform mat4 u_ModelMatrix;
uniform mat4 u_ModelViewProjectionMatrix;
uniform vec4 u_ColorModulate;
uniform vec4 u_Color;
uniform float u_DepthScale;
uniform float u_Time;

OUT(smooth) vec2 var_TexCoords;
OUT(smooth) vec4 var_Color;
#if defined(USE_DEPTH_FADE)
OUT(smooth) vec2 var_FadeDepth;
#endif

void DeformVertex(inout vec4 pos, inout vec3 normal, inout vec2 st, inout vec4 color, in float time);

void main()
{
#insert material_vp

	vec4 position;
	localBasis LB;
	vec4 color;
	vec2 texCoord;
	vec2 lmCoord;
	VertexFetch(position, LB, color, texCoord, lmCoord);

	color = color * u_ColorModulate + u_Color;

	DeformVertex(position, LB.normal, texCoord, color, u_Time);

	gl_Position = u_ModelViewProjectionMatrix * position;

#if defined(USE_TCGEN_ENVIRONMENT)
	// Reflect the view direction off the surface and map it onto the texture.
	vec3 worldPosition = (u_ModelMatrix * position).xyz;
	vec3 worldNormal = normalize(mat3(u_ModelMatrix) * LB.normal);
	vec3 viewer = normalize(u_ViewOrigin - worldPosition);
	vec3 reflected = 2.0 * dot(worldNormal, viewer) * worldNormal - viewer;
	vec3 side = normalize(cross(u_ViewUp, viewer));
	var_TexCoords = (u_TextureMatrix * vec4(0.5 + 0.5 * dot(reflected, side), 0.5 - 0.5 * dot(reflected, u_ViewUp), 0.0, 1.0)).st;
#elif defined(USE_TCGEN_LIGHTMAP)
	var_TexCoords = (u_TextureMatrix * vec4(lmCoord, 0.0, 1.0)).st;
#else
	var_TexCoords = (u_TextureMatrix * vec4(texCoord, 0.0, 1.0)).st;
#endif

#if defined(USE_DEPTH_FADE)
	// The depth of the surface pushed back by the fade distance.
	vec4 fadePosition = u_ModelViewProjectionMatrix * (position - vec4(u_DepthScale * LB.normal, 0.0));
	var_FadeDepth = fadePosition.zw;
#endif

	var_Color = color;
}
