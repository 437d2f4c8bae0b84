/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* liquid_vp.glsl */

// The tangent frame comes from the vertex's own qtangent, as for every other surface program:
// the normal map's tilt and the Fresnel term are taken against the surface's real normal.
#insert vertexSimple_vp

uniform mat4 u_TextureMatrix;
uniform mat4 u_ModelMatrix;
uniform mat4 u_ModelViewProjectionMatrix;

OUT(smooth) vec3 var_Position;
OUT(smooth) vec2 var_TexCoords;
OUT(smooth) vec3 var_Tangent;
OUT(smooth) vec3 var_Binormal;
OUT(smooth) vec3 var_Normal;

void main()
{
#insert material_vp

	vec4 position;
	localBasis LB;
	vec4 color;
	vec2 texCoord;
	vec2 lmCoord;
	VertexFetch(position, LB, color, texCoord, lmCoord);
	gl_Position = u_ModelViewProjectionMatrix * position;
	var_Position = (u_ModelMatrix * position).xyz;
	var_TexCoords = (u_TextureMatrix * vec4(texCoord, 0.0, 1.0)).st;
	// The tangent frame in the world, where the view origin is.
	mat3 model = mat3(u_ModelMatrix);
	var_Tangent = model * LB.tangent;
	var_Binormal = model * LB.binormal;
	var_Normal = model * LB.normal;
}
