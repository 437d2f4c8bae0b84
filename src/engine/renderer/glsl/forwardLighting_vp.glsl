/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* forwardLighting_vp.glsl */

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

	// The attenuation matrix is built for the entity, so it takes the vertex in entity space;
	// it is affine for omni and directional lights, so interpolating it stays exact.
	var_TexAttenuation = u_LightAttenuationMatrix * position;

	var_Position = (u_ModelMatrix * position).xyz;
	var_Tangent = vec4((u_ModelMatrix * vec4(LB.tangent, 0.0)).xyz, 0.0);
	var_Binormal = vec4((u_ModelMatrix * vec4(LB.binormal, 0.0)).xyz, 0.0);
	var_Normal = vec4((u_ModelMatrix * vec4(LB.normal, 0.0)).xyz, 0.0);
	var_TexCoords = vec4((u_TextureMatrix * vec4(texCoord, 0.0, 1.0)).st, 0.0, 0.0);
	// The light's colour comes as the light stage's colour; vertex-coloured stages add theirs.
	var_Color = color * u_ColorModulate + u_Color;
}
