/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* forwardLighting_vp.glsl */

// Stand-in until the back end gives these inputs their meaning: it declares the interface
// and writes a plain result.
#insert vertexSimple_vp
#insert vertexSkinning_vp
#insert vertexAnimation_vp

uniform mat4 u_ModelMatrix;
uniform mat4 u_ModelViewProjectionMatrix;
uniform mat4 u_TextureMatrix;
uniform vec4 u_ColorModulate;
uniform vec4 u_Color;
uniform mat4 u_LightAttenuationMatrix;
uniform float u_Time;

OUT(smooth) vec3 var_Position;
OUT(smooth) vec4 var_TexCoords;
OUT(smooth) vec4 var_TexAttenuation;
OUT(smooth) vec4 var_Tangent;
OUT(smooth) vec4 var_Binormal;
OUT(smooth) vec4 var_Normal;
OUT(smooth) vec4 var_Color;

void DeformVertex(inout vec4 pos, inout vec3 normal, inout vec2 st, inout vec4 color, in float time);

void main()
{
	vec4 position;
	localBasis LB;
	vec4 color;
	vec2 texCoord;
	vec2 lmCoord;
	VertexFetch(position, LB, color, texCoord, lmCoord);
	DeformVertex(position, LB.normal, texCoord, color, u_Time);
	gl_Position = u_ModelViewProjectionMatrix * position;
	var_Position = vec3(0.0);
	var_TexCoords = vec4(0.0);
	var_TexAttenuation = vec4(0.0);
	var_Tangent = vec4(0.0);
	var_Binormal = vec4(0.0);
	var_Normal = vec4(0.0);
	var_Color = vec4(0.0);
}
