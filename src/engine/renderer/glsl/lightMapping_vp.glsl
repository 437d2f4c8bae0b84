/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* lightMapping_vp.glsl */

#insert vertexSimple_vp
#insert vertexSkinning_vp
#insert vertexAnimation_vp

#if defined(USE_BSP_SURFACE) && !defined(USE_GRID_LIGHTING)
	#define USE_LIGHT_MAPPING
#else
	#define USE_MODEL_SURFACE
#endif

uniform mat4 u_ModelMatrix;
uniform mat4 u_ModelViewProjectionMatrix;
uniform mat4 u_TextureMatrix;
uniform vec4 u_ColorModulate;
uniform vec4 u_Color;
uniform float u_Time;

OUT(smooth) vec3 var_Position;
OUT(smooth) vec2 var_TexCoords;
OUT(smooth) vec2 var_TexLight;
OUT(smooth) vec3 var_Tangent;
OUT(smooth) vec3 var_Binormal;
OUT(smooth) vec3 var_Normal;
OUT(smooth) vec4 var_Color;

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
	// A lightmapped stage's colour is its own (rgbGen): the vertexes' colours are the light
	// baked for vertex lighting, which the lightmap already gives.
	color = color * u_ColorModulate + u_Color;
	DeformVertex(position, LB.normal, texCoord, color, u_Time);
	gl_Position = u_ModelViewProjectionMatrix * position;

	// Lit in world space, where the light grid and the lights are: world surfaces already lie
	// there, models are moved by their own matrix.
#if !defined(USE_BSP_SURFACE)
	position = u_ModelMatrix * position;
	mat3 rotation = mat3(u_ModelMatrix);
	LB.tangent = rotation * LB.tangent;
	LB.binormal = rotation * LB.binormal;
	LB.normal = rotation * LB.normal;
#endif
	var_Position = position.xyz;
	// The stage's texture modifiers move the diffuse, normal and material maps together; the
	// lightmap keeps the coordinates it was baked with.
	var_TexCoords = (u_TextureMatrix * vec4(texCoord, 0.0, 1.0)).st;
	var_TexLight = lmCoord;
	var_Tangent = LB.tangent;
	var_Binormal = LB.binormal;
	var_Normal = LB.normal;
	var_Color = color;
}
