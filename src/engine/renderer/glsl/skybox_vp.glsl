/*
===========================================================================
Vexmor GLSL source
Copyright (C) the Vexmor contributors

This file is part of Vexmor and is distributed under the terms of the
licence that covers the whole Vexmor source tree.
===========================================================================
*/

/* skybox_vp.glsl */

IN vec3 attr_Position;

uniform mat4 u_ModelMatrix;
uniform mat4 u_ModelViewProjectionMatrix;

// The sky box is centred on the eye, so a vertex is also the direction it is seen along.
OUT(smooth) vec3 var_Position;

void main()
{
#insert material_vp

	gl_Position = u_ModelViewProjectionMatrix * vec4(attr_Position, 1.0);
	var_Position = attr_Position;
}
