/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* liquid_vp.glsl */

IN vec3 attr_Position;
IN vec4 attr_TexCoord0;
IN vec3 attr_Tangent;
IN vec3 attr_Binormal;
IN vec3 attr_Normal;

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

	gl_Position = u_ModelViewProjectionMatrix * vec4(attr_Position, 1.0);
	var_Position = (u_ModelMatrix * vec4(attr_Position, 1.0)).xyz;
	var_TexCoords = (u_TextureMatrix * vec4(attr_TexCoord0.xy, 0.0, 1.0)).st;
	// The tangent frame in the world, where the view origin is.
	mat3 model = mat3(u_ModelMatrix);
	var_Tangent = model * attr_Tangent;
	var_Binormal = model * attr_Binormal;
	var_Normal = model * attr_Normal;
}
