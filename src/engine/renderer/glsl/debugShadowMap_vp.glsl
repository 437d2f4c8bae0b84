/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* debugShadowMap_vp.glsl */

IN vec3 attr_Position;
IN vec4 attr_TexCoord0;

uniform mat4 u_ModelViewProjectionMatrix;

OUT(smooth) vec2 var_TexCoord;

void main()
{
	gl_Position = u_ModelViewProjectionMatrix * vec4(attr_Position, 1.0);
	var_TexCoord = attr_TexCoord0.st;
}
