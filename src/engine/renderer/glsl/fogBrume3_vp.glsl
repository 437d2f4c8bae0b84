/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* fogBrume3_vp.glsl */

// Stand-in until the back end gives these inputs their meaning: it declares the interface
// and writes a plain result.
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
	var_TexCoords = vec2(0.0);
	var_Color = vec4(0.0);
}
