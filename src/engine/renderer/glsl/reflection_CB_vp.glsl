/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* reflection_CB_vp.glsl */

// World-space position, texture coordinates and tangent frame of the reflecting surface.
#insert vertexSimple_vp
#insert vertexSkinning_vp
#insert vertexAnimation_vp

uniform mat4 u_ModelMatrix;
uniform mat4 u_ModelViewProjectionMatrix;
uniform mat4 u_TextureMatrix;
uniform vec3 u_CameraPosition;
uniform float u_Time;

OUT(smooth) vec3 var_Position;
OUT(smooth) vec2 var_TexCoords;
OUT(smooth) vec3 var_Tangent;
OUT(smooth) vec3 var_Binormal;
OUT(smooth) vec3 var_Normal;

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

	var_Position = (u_ModelMatrix * position).xyz;
	var_TexCoords = (u_TextureMatrix * vec4(texCoord, 0.0, 1.0)).xy;

	// The model matrix of a surface carries no shear, so its upper 3 x 3 turns directions.
	mat3 modelToWorld = mat3(u_ModelMatrix);
	var_Tangent = normalize(modelToWorld * LB.tangent);
	var_Binormal = normalize(modelToWorld * LB.binormal);
	var_Normal = normalize(modelToWorld * LB.normal);
}
