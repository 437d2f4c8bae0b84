/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* fogBrume3_vp.glsl */

#insert vertexSimple_vp
#insert vertexSkinning_vp
#insert vertexAnimation_vp

uniform mat4 u_ModelMatrix;
uniform mat4 u_ModelViewProjectionMatrix;
uniform mat4 u_TextureMatrix;
uniform vec4 u_Color;
uniform vec4 u_FogDistanceVector;
uniform vec4 u_FogDepthVector;
uniform float u_FogEyeT;
uniform float u_Time;

OUT(smooth) vec2 var_TexCoords;
OUT(smooth) vec4 var_Color;

void DeformVertex(inout vec4 pos, inout vec3 normal, inout vec2 st, inout vec4 color, in float time);

// The fog image's rows: below 1/32 no fog, from 31/32 the whole ray lies in the fog, and
// between them the share of the ray that does.
const float kNoFogRow = 1.0 / 32.0;
const float kFullFogRow = 31.0 / 32.0;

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

	// s: the depth in the eye, in the fog image's columns. depth: how far below the fog's
	// surface the vertex is (positive inside).
	float s = dot(position.xyz, u_FogDistanceVector.xyz) + u_FogDistanceVector.w;
	float depth = dot(position.xyz, u_FogDepthVector.xyz) + u_FogDepthVector.w;
	float t = kNoFogRow;
	if (depth >= 0.0) {
		if (u_FogEyeT >= 0.0) {
			t = kFullFogRow;
		} else {
			// The eye is outside: only the part of the ray below the surface is fogged.
			t = kNoFogRow + (kFullFogRow - kNoFogRow) * depth / (depth - u_FogEyeT);
		}
	}
	var_TexCoords = vec2(s, t);
	var_Color = u_Color;
}
