/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* heatHaze_vp.glsl */

#insert vertexSimple_vp
#insert vertexSkinning_vp
#insert vertexAnimation_vp

uniform mat4 u_ModelMatrix;
uniform mat4 u_ModelViewProjectionMatrix;
uniform mat4 u_TextureMatrix;
uniform float u_DeformMagnitude;
uniform mat4 u_ProjectionMatrixTranspose;
uniform mat4 u_ModelViewMatrixTranspose;
uniform vec4 u_ColorModulate;
uniform vec4 u_Color;
uniform vec3 u_ViewOrigin;
uniform vec3 u_ViewUp;
uniform float u_Time;

OUT(smooth) vec2 var_TexCoords;
OUT(smooth) float var_Deform;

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
	DeformVertex(position, LB.normal, texCoord, color, u_Time);
	gl_Position = u_ModelViewProjectionMatrix * position;
	var_TexCoords = (u_TextureMatrix * vec4(texCoord, 0.0, 1.0)).st;

	// How far across the screen (in texture units of the frame) a step of u_DeformMagnitude
	// world units sideways at this vertex's depth goes: the haze shrinks with distance.
	// Row vectors times the transposes are the matrices times column vectors.
	vec4 eye = position * u_ModelViewMatrixTranspose;
	vec4 centre = eye * u_ProjectionMatrixTranspose;
	vec4 side = (eye + vec4(u_DeformMagnitude, 0.0, 0.0, 0.0)) * u_ProjectionMatrixTranspose;
	var_Deform = 0.5 * (side.x / side.w - centre.x / centre.w);
}
